/*
 * Keeps the one held module pointer valid. A follower registered for the object's lifetime swaps
 * or empties the slot when a model is replaced or goes away.
 */
#include "dialogs/OpenedModule.h"

namespace dialogs {
namespace {

// The held model follows from oldModel to newModel (null: the module went away).
template <class Model>
void Follow(Model*& held, const void* oldModel, const void* newModel) {
    // An empty slot stays empty, and a slot holding another model is not touched.
    if (held && held == oldModel) held = static_cast<Model*>(const_cast<void*>(newModel));
}

}  // namespace

OpenedModule::OpenedModule()
    : id_(RegisterModelFollower([this](const void* oldModel, const void* newModel) {
          if (!oldModel) return;
          Follow(mod16_, oldModel, newModel);
          Follow(mod24SHP_, oldModel, newModel);
          Follow(mod8Std_, oldModel, newModel);
          Follow(mod244SHP_, oldModel, newModel);
          Follow(modIOStd_, oldModel, newModel);
          Follow(mod24f_, oldModel, newModel);
      })) {}

// The follower captures this, so it must not outlive the object.
OpenedModule::~OpenedModule() { UnregisterModelHolder(id_); }

// Forgets the module, opener and timer; the follower stays registered for the next Set.
void OpenedModule::Clear() {
    mod16_ = nullptr;
    mod24SHP_ = nullptr;
    mod8Std_ = nullptr;
    mod244SHP_ = nullptr;
    modIOStd_ = nullptr;
    mod24f_ = nullptr;
    opener_ = ProgramWindow::KrlpPanel;
    refresh_ = nullptr;
}

}  // namespace dialogs
