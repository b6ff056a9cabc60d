/*
 * Keeps copies of texts in a singly linked list that is read and edited through one cursor. A pass
 * starts with Rewind and calls Next until it gives null; RemoveCurrent and SetCurrent act on the
 * node reached last. The list owns each copy and frees it on removal, replacement or Clear.
 */
#include "support/string_list.h"

#include "heaptext.h"

StringList message_list;

void log_message_line(const char* text) { message_list.Append(text); }

StringList::~StringList() { Clear(); }

void StringList::PushFront(const char* text) {
  first_ = new Node{first_, DuplicateText(text)};
  if (last_ == nullptr)
    last_ = first_;
}

void StringList::Append(const char* text) {
  // In an empty list PushFront sets both ends, so the code below can rely on last_.
  if (last_ == nullptr) {
    PushFront(text);
    return;
  }
  last_->next = new Node{nullptr, DuplicateText(text)};
  last_ = last_->next;
}

bool StringList::Rewind() {
  cursor_ = nullptr;
  return first_ != nullptr;
}

const char* StringList::Next() {
  Node* next = cursor_ == nullptr ? first_ : cursor_->next;
  if (next == nullptr)
    return nullptr;
  cursor_ = next;
  return cursor_->text;
}

StringList::Node* StringList::Previous(const Node* node) const {
  Node* previous = nullptr;
  // The links run forward only, so this walks from the start; the node must be in the list. The
  // first node gives null.
  for (Node* n = first_; n != node; n = n->next) previous = n;
  return previous;
}

void StringList::RemoveCurrent() {
  Node* victim = cursor_ != nullptr ? cursor_ : first_;
  if (victim == nullptr)
    return;
  Node* previous = Previous(victim);
  if (previous == nullptr)
    first_ = victim->next;
  else
    previous->next = victim->next;
  if (last_ == victim)
    last_ = previous;
  // Stepping back lets a removal happen in the middle of a pass: with A, B, C and the cursor on B,
  // the cursor goes to A and the next Next gives C. Removing the first node leaves null, from
  // which Next gives the new first.
  cursor_ = previous;
  FreeText(&victim->text);
  delete victim;
  if (first_ == nullptr)
    cursor_ = last_ = nullptr;
}

void StringList::RemoveFirst() {
  cursor_ = first_;
  RemoveCurrent();
}

void StringList::RemoveLast() {
  // Even from last_, RemoveCurrent has to search the list for the previous node.
  cursor_ = last_;
  RemoveCurrent();
}

bool StringList::SetCurrent(const char* text) {
  if (cursor_ == nullptr)
    return false;
  FreeText(&cursor_->text);
  cursor_->text = DuplicateText(text);
  return true;
}

const char* StringList::First() const { return first_ != nullptr ? first_->text : nullptr; }

const char* StringList::Last() const { return last_ != nullptr ? last_->text : nullptr; }

int32_t StringList::Count() const {
  int32_t count = 0;
  for (Node* n = first_; n != nullptr; n = n->next) ++count;
  return count;
}

void StringList::Clear() {
  while (first_ != nullptr) {
    Node* next = first_->next;
    FreeText(&first_->text);
    delete first_;
    first_ = next;
  }
  cursor_ = last_ = nullptr;
}
