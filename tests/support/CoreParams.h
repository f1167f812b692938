/*
 * Builds a CoreParamList for tests. Int, Str and Wide each append a node and return the builder,
 * so calls chain, and List links the nodes in the order they were added. Strings are copied into
 * separately allocated strings whose c_str pointers become the node values, so those pointers stay
 * valid while the builder lives. Call List after the last addition, because nodes added afterwards
 * are linked only when List runs again.
 */
#pragma once
// A callback parameter list as the core library builds one: nodes in order, the texts owned here.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/zorvqzcore.h"

namespace testsupport {

class CoreParams {
 public:
  CoreParams& Int(const char* name, intptr_t value) { return Add(name, CPT_INTEGER, value); }
  CoreParams& Str(const char* name, const std::string& text) {
    texts_.push_back(std::make_unique<std::string>(text));
    // The string sits behind a unique_ptr, so growth of texts_ moves only the owning pointer and
    // the stored c_str address stays valid; wides_ works the same way.
    return Add(name, CPT_STRING, reinterpret_cast<intptr_t>(texts_.back()->c_str()));
  }
  CoreParams& Wide(const char* name, const std::u16string& text) {
    wides_.push_back(std::make_unique<std::u16string>(text));
    return Add(name, CPT_WIDESTRING, reinterpret_cast<intptr_t>(wides_.back()->c_str()));
  }
  CoreParamList* List() {
    // Every node's next pointer is set again on each call, and the last node's is null. With no
    // nodes, first is null and count is 0. The returned pointer is to the member list_.
    for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i]->next = i + 1 < nodes_.size() ? nodes_[i + 1].get() : nullptr;
    list_.first = nodes_.empty() ? nullptr : nodes_[0].get();
    list_.count = static_cast<int32_t>(nodes_.size());
    return &list_;
  }

 private:
  CoreParams& Add(const char* name, int32_t type, intptr_t value) {
    auto node = std::make_unique<CoreParam>();
    node->type = type;
    node->value = value;
    // snprintf cuts an overlong name to fit node->name and always ends it with a NUL.
    std::snprintf(node->name, sizeof node->name, "%s", name);
    nodes_.push_back(std::move(node));
    return *this;
  }
  std::vector<std::unique_ptr<CoreParam>> nodes_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<std::unique_ptr<std::u16string>> wides_;
  CoreParamList list_{};
};

}  // namespace testsupport
