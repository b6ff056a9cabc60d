// StringList: a singly linked list of heap copies of narrow texts with a
// cursor; and the process-wide list of the messages the builder has shown.
//
// Invariants: first_ is null exactly when the list is empty, and then
// last_ and cursor_ are null too; last_ is the node whose next is null;
// cursor_ null means "before the first node".
#pragma once

#include <stdint.h>

class StringList {
 public:
  StringList() = default;
  ~StringList();
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;

  void PushFront(const char* text);
  void Append(const char* text);
  // Cursor before the first node; false for an empty list.
  bool Rewind();
  // Moves the cursor on and returns its text; null at the end, where the
  // cursor stays on the last node.
  const char* Next();
  // Removes the cursor's node (the first when the cursor is before it); the
  // cursor moves to the previous node.
  void RemoveCurrent();
  void RemoveFirst();
  void RemoveLast();
  // Replaces the cursor node's text; false without a cursor.
  bool SetCurrent(const char* text);
  const char* First() const;
  const char* Last() const;
  int32_t Count() const;
  bool IsEmpty() const { return first_ == nullptr; }
  void Clear();

 private:
  struct Node {
    Node* next;
    char* text;
  };

  Node* Previous(const Node* node) const;

  Node* first_ = nullptr;
  Node* cursor_ = nullptr;
  Node* last_ = nullptr;
};

// The messages the builder has shown, for the life of the process.
extern StringList message_list;

// Appends a copy of the text to message_list.
void log_message_line(const char* text);
