/*
 * Keeps the ownership tree: a component joins its owner's list when made. When destroyed, it first
 * destroys its own components, newest first, then takes itself out of its owner's list.
 */
#include <algorithm>

#include "ui/Widgets.h"

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) {
        auto& siblings = owner_->components_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::SetName(const std::string& name) {
    name_ = name;
    NameChanged();
}

void TComponent::DestroyComponents() {
    // Each one leaves the list as it goes.
    while (!components_.empty()) delete components_.back();
}
