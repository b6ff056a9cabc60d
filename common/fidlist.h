// FidList: a singly linked list of owned texts with a cursor that allows
// removal while walking. The cursor stays valid across Append and AddFirst;
// a null cursor stands before the first member.
#pragma once

#include "fidstring.h"

// A node of a singly linked list whose nodes are deleted through their
// virtual destructor. The builder's message list shares it.
class ListNode {
 public:
  ListNode() : next_(nullptr) {}
  virtual ~ListNode() = default;
  ListNode(const ListNode&) = delete;
  ListNode& operator=(const ListNode&) = delete;
  void SetNext(ListNode* next) { next_ = next; }

 private:
  friend ListNode* ListNodeNext(const ListNode* node);
  ListNode* next_;
};

ListNode* ListNodeNext(const ListNode* node);

class FidList {
 public:
  class FidMember : public ListNode {
   public:
    explicit FidMember(const FidString& text) : text_(text) {}
    ~FidMember() override = default;
    void SetText(const FidString& text) { text_ = text; }
    void GetText(FidString* out) const { *out = text_; }

   private:
    FidString text_;
  };

  FidList() : first_(nullptr), cursor_(nullptr), last_(nullptr) {}
  virtual ~FidList();
  FidList(const FidList&) = delete;
  FidList& operator=(const FidList&) = delete;

  bool AddFirst(const FidString& text);
  bool Append(const FidString& text);
  bool Rewind();
  bool GetNext(FidString* out);
  bool GetFirst(FidString* out) const;
  bool GetLast(FidString* out) const;
  bool SetCurrent(const FidString& text);
  // Removes the member at the cursor (the first one when the cursor is
  // null); the next GetNext gives the member that followed it.
  bool Remove();
  bool Clear();
  bool IsEmpty() const { return first_ == nullptr; }
  int Count() const;

 private:
  static FidMember* NextOf(const FidMember* member) {
    return static_cast<FidMember*>(ListNodeNext(member));
  }

  FidMember* first_;
  FidMember* cursor_;
  FidMember* last_;
};
