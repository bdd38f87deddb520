#include "bus/ModelBinding.h"

#include <map>
#include <vector>

namespace {

std::map<ModelHolderId, std::function<void(const void*)>>& Holders() {
    static std::map<ModelHolderId, std::function<void(const void*)>> holders;
    return holders;
}

ModelHolderId nextId = 1;

}  // namespace

ModelHolderId RegisterModelHolder(std::function<void(const void* model)> unbind) {
    const ModelHolderId id = nextId++;
    Holders()[id] = std::move(unbind);
    return id;
}

void UnregisterModelHolder(ModelHolderId id) { Holders().erase(id); }

void UnbindModelEverywhere(const void* model) {
    if (!model) return;
    // A holder may unregister others (or itself) while it lets go: walk a copy of the ids.
    std::vector<ModelHolderId> ids;
    for (const auto& [id, handler] : Holders()) ids.push_back(id);
    for (ModelHolderId id : ids) {
        auto it = Holders().find(id);
        if (it != Holders().end() && it->second) {
            auto handler = it->second;
            handler(model);
        }
    }
}
