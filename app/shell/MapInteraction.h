// What the mouse and the keyboard do on the module map of the main window: hit tests, cursor moves,
// opening the control window of an entry's device class, the hover hint, and the removal of a KRLP
// module with the service switch. The handlers themselves are members of THVMainForm
// (FormMouseDown, FormKeyDown, FormMouseMove); the pieces below are shared with tests.
#pragma once

#include "bus/Cancom.h"

#include <QString>

namespace mapui {

// The entry's model (any family), null without one; the module address from the model's
// identifier, -1 without a model.
const void* ModelOf(const TCANComunicator::ModList& entry);
int AddressOf(const TCANComunicator::ModList& entry);
// The entry's rectangle on the map contains (X, Y) (all four comparisons strict). Entries without
// a model are never hit.
bool Hits(const TCANComunicator::ModList& entry, int X, int Y);
// The entry's number for the keyboard: the module address of its list name, the decimal number
// that follows the name's blank (or its letters, for a name without one); 0 without digits there.
int KeyboardNumber(const QString& listName);
int KeyboardNumber(const TCANComunicator::ModList& entry);
// Opens the control window of the entry's model and device class; mouse: by the mouse table (also
// shows the group status words), else by the keyboard table.
void OpenModuleWindow(TCANComunicator& registry, TCANComunicator::ModList& entry, bool mouse);
// The hint text of an entry (reads the module over the bus). keep: set when the previous hint
// stays (a KRLP module whose communication was aborted).
QString HintText(TCANComunicator::ModList& entry, bool* keep);

// A module logged on again (the registry replaced its entry): every control window that showed it
// follows it to the new model or says that it went away, and every dialog that holds the old model
// takes the new one. The main window's registry host calls it before the old model is freed.
void FollowLoggedOnModule(const ModuleReplacement& replacement);

// The registry is about to be replaced (a reconnection): every open control window that shows a
// module waits for a module at the same address in the next registry. FollowAwaitedModule is
// called for every module that logs on there: the waiting window takes it as a window takes a
// module that logged on again (or says that another module logged on in its place). A window the
// operator closes or opens on another module meanwhile waits no longer.
void AwaitModulesOfOpenWindows();
void FollowAwaitedModule(int address, const QString& name);

}  // namespace mapui
