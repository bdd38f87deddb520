// The KRLP model a service dialog is bound to (not owned). Before the registry frees a model it
// unbinds it everywhere (bus/ModelBinding.h): a dialog bound to it runs its release step (stops
// what polls the module) and forgets it, so no dialog ever drives a freed model.
#pragma once

#include "bus/ModelBinding.h"

#include <functional>
#include <utility>

class CHVMod24f;

class BoundModel {
public:
    explicit BoundModel(std::function<void()> released = nullptr)
        : released_(std::move(released)), id_(RegisterModelHolder([this](const void* model) {
              if (!model || model != model_) return;
              if (released_) released_();
              model_ = nullptr;
          })) {}
    ~BoundModel() { UnregisterModelHolder(id_); }
    BoundModel(const BoundModel&) = delete;
    BoundModel& operator=(const BoundModel&) = delete;

    BoundModel& operator=(CHVMod24f* model) {
        model_ = model;
        return *this;
    }
    CHVMod24f* get() const { return model_; }
    operator CHVMod24f*() const { return model_; }
    CHVMod24f* operator->() const { return model_; }

private:
    CHVMod24f* model_ = nullptr;
    std::function<void()> released_;
    ModelHolderId id_;
};
