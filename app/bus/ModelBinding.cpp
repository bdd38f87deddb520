/*
 * Keeps a process-wide table of callbacks and calls them, in order of registration, when a model
 * is replaced or goes away. Plain holders are wrapped as followers that ignore the new model, and
 * unbinding is a follow to null, so both kinds run through FollowModelEverywhere.
 */
#include "bus/ModelBinding.h"

#include <map>
#include <vector>

namespace {

using Follow = std::function<void(const void* oldModel, const void* newModel)>;

std::map<ModelHolderId, Follow>& Holders() {
    static std::map<ModelHolderId, Follow> holders;
    return holders;
}

ModelHolderId nextId = 1;

}  // namespace

ModelHolderId RegisterModelHolder(std::function<void(const void* model)> unbind) {
    return RegisterModelFollower([unbind = std::move(unbind)](const void* oldModel, const void*) {
        if (unbind) unbind(oldModel);
    });
}

ModelHolderId RegisterModelFollower(Follow follow) {
    const ModelHolderId id = nextId++;
    Holders()[id] = std::move(follow);
    return id;
}

void UnregisterModelHolder(ModelHolderId id) { Holders().erase(id); }

void FollowModelEverywhere(const void* oldModel, const void* newModel) {
    if (!oldModel) return;
    // A holder may unregister others (or itself) while it lets go: walk a copy of the ids.
    std::vector<ModelHolderId> ids;
    for (const auto& [id, handler] : Holders()) ids.push_back(id);
    for (ModelHolderId id : ids) {
        // Looked up afresh because an earlier callback may have erased this id.
        auto it = Holders().find(id);
        if (it != Holders().end() && it->second) {
            // The copy keeps the callback alive if it unregisters itself, which destroys the
            // stored one while it is running.
            auto handler = it->second;
            handler(oldModel, newModel);
        }
    }
}

void UnbindModelEverywhere(const void* model) { FollowModelEverywhere(model, nullptr); }
