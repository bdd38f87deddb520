// One call that unbinds a model from every window and dialog that holds it.
//
// Windows and dialogs hold non-owning pointers to the models of the registry entries. Before an
// entry and its model are freed (replacement by a later log-on, removal, deletion of the whole
// registry at reconnection or exit), the registry calls UnbindModelEverywhere: every holder that
// registered here gets the model and, when it holds that model, stops its refresh and forgets it.
// No window ever drives a freed model.
//
// A holder registers once (typically in its constructor) and unregisters when it goes away:
//
//     unbindId_ = RegisterModelHolder([this](const void* model) {
//         if (GetModule() == model) { TimerHVChRefresh->SetEnabled(false); SetModule(nullptr); }
//     });
//     ...
//     UnregisterModelHolder(unbindId_);
//
// GUI thread only (the registry is changed on the GUI thread only).
#pragma once

#include <functional>

using ModelHolderId = int;

ModelHolderId RegisterModelHolder(std::function<void(const void* model)> unbind);
void UnregisterModelHolder(ModelHolderId id);

// Tells every registered holder to let go of the model (a null model does nothing).
void UnbindModelEverywhere(const void* model);
