// One call that unbinds a model from every window and dialog that holds it, and one that lets the
// holders follow a module that logged on again to its new model.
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
// When a module logs on again, the registry's host hands the old and the new model to
// FollowModelEverywhere before the old one is freed: followers take the new model, plain holders
// let go of the old one (the control windows then rebind by the entry's list name).
//
// GUI thread only (the registry is changed on the GUI thread only).
#pragma once

#include <functional>

using ModelHolderId = int;

ModelHolderId RegisterModelHolder(std::function<void(const void* model)> unbind);
void UnregisterModelHolder(ModelHolderId id);

// Tells every registered holder to let go of the model (a null model does nothing).
void UnbindModelEverywhere(const void* model);

// A holder that follows a module from one model to the next: when the module logs on again, it
// hears the old model and the new one (of the same class, or null when the module went away) and
// takes the new one in place of the old one it holds. At an unbinding it hears the model and null.
// Unregistered with UnregisterModelHolder.
ModelHolderId RegisterModelFollower(std::function<void(const void* oldModel, const void* newModel)> follow);
// The module of oldModel logged on again with newModel: followers take the new model, every other
// holder lets go of the old one.
void FollowModelEverywhere(const void* oldModel, const void* newModel);
