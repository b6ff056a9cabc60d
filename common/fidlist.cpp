// FidList (see fidlist.h).
#include "fidlist.h"

#include "check.h"

namespace {

// Keeps texts in a singly linked list that owns its nodes and walks them with one cursor. GetNext
// moves the cursor and then reads, so the cursor rests on the member returned last, which is the
// one SetCurrent and Remove act on. In an empty list the first, last and cursor pointers are all
// null.
const char kSourceName[] = "fidlist";

}  // namespace

ListNode* ListNodeNext(const ListNode* node) {
  TK_ASSERT(node != nullptr);
  return node->next_;
}

FidList::~FidList() { Clear(); }

bool FidList::AddFirst(const FidString& text) {
  FidMember* member = new FidMember(text);
  member->SetNext(first_);
  first_ = member;
  // In an empty list the new member is also the last one.
  if (last_ == nullptr)
    last_ = member;
  return true;
}

bool FidList::Append(const FidString& text) {
  if (first_ == nullptr)
    return AddFirst(text);
  FidMember* member = new FidMember(text);
  last_->SetNext(member);
  last_ = member;
  return true;
}

bool FidList::Rewind() {
  cursor_ = nullptr;
  return first_ != nullptr;
}

bool FidList::GetNext(FidString* out) {
  TK_ASSERT(out != nullptr);
  // At the end the cursor stays on the last member, so a member appended later is returned by the
  // next call.
  if (first_ == nullptr || cursor_ == last_)
    return false;
  cursor_ = cursor_ == nullptr ? first_ : NextOf(cursor_);
  cursor_->GetText(out);
  return true;
}

bool FidList::GetFirst(FidString* out) const {
  TK_ASSERT(out != nullptr);
  if (first_ == nullptr)
    return false;
  first_->GetText(out);
  return true;
}

bool FidList::GetLast(FidString* out) const {
  TK_ASSERT(out != nullptr);
  if (last_ == nullptr)
    return false;
  last_->GetText(out);
  return true;
}

bool FidList::SetCurrent(const FidString& text) {
  // Before the first GetNext, and after the first member has been removed, there is no current
  // member.
  if (cursor_ == nullptr)
    return false;
  cursor_->SetText(text);
  return true;
}

bool FidList::Remove() {
  if (first_ == nullptr)
    return false;
  // With A, B, C and the cursor on B, the search finds A, links it to C and moves the cursor back
  // to A, so GetNext gives C.
  if (cursor_ != nullptr && cursor_ != first_) {
    FidMember* previous = first_;
    while (previous != nullptr && NextOf(previous) != cursor_)
      previous = NextOf(previous);
    if (previous == nullptr)
      return false;
    previous->SetNext(NextOf(cursor_));
    if (cursor_ == last_)
      last_ = previous;
    delete cursor_;
    // The cursor must leave the deleted node; on its predecessor, the walk continues with the
    // follower.
    cursor_ = previous;
  } else {
    FidMember* removed = first_;
    first_ = NextOf(removed);
    if (last_ == removed)
      last_ = nullptr;
    delete removed;
    // A null cursor makes GetNext start at the new first member.
    cursor_ = nullptr;
  }
  if (first_ == nullptr)
    cursor_ = last_ = nullptr;
  return true;
}

bool FidList::Clear() {
  while (first_ != nullptr) {
    // The follower is read before the delete, since the link is part of the node.
    FidMember* next = NextOf(first_);
    delete first_;
    first_ = next;
  }
  cursor_ = last_ = nullptr;
  return true;
}

int FidList::Count() const {
  int count = 0;
  for (const FidMember* m = first_; m != nullptr; m = NextOf(m))
    count++;
  return count;
}
