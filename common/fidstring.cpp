// FidString storage, conversions, comparison and edits (see fidstring.h).
#define STRSAFE_NO_DEPRECATE
#include "fidstring.h"

#include "check.h"

#include <windows.h>
#include <strsafe.h>

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <new>

namespace {

// Stores wide text in one of three forms and provides its conversions, comparisons and edits. A
// null text has no data pointer, a text of up to kInlineChars characters lies inside the object,
// and a longer one lies in a heap block whose reference count precedes the characters. Assignment
// shares blocks, so an edit must call MakeUnique, or a resize that replaces the block, before it
// writes. Resize and AssignChars choose the form and keep length_ and the terminator in step.
// Narrow input is converted to wide first and then follows the same paths.
const char kSourceName[] = "fidstring";

inline UINT code_page(CodePage page) { return page == CodePage::kAnsi ? CP_ACP : CP_OEMCP; }

// Letters and case follow the C library's narrow classification of the
// current locale (set from the system locale at start-up); characters
// outside the narrow range have no narrow class and take the wide one.
inline bool char_is_alpha(wchar_t c) { return c < 256 ? isalpha(c) != 0 : iswalpha(c) != 0; }
// The test for 256 keeps the argument within the range that the narrow classification functions
// accept.
inline bool char_is_digit(wchar_t c) { return c < 256 ? isdigit(c) != 0 : iswdigit(c) != 0; }
inline bool char_is_upper(wchar_t c) { return c < 256 ? isupper(c) != 0 : iswupper(c) != 0; }
inline bool char_is_lower(wchar_t c) { return c < 256 ? islower(c) != 0 : iswlower(c) != 0; }

// The comparison key of one character: its lower-case form, with both
// separators given the same key. Giving "/" and "\" one key (rather than
// letting each keep its own code in the difference) keeps the ordering a
// strict weak order: otherwise "a/" == "a\" while "a/" < "a[" < "a\".
// ASCII is folded inline since towlower is a library call and ASCII folds
// the same way in every single-byte locale.
inline int compare_key(wchar_t c) {
  if (c < 0x80) {
    if (c == L'/')
      return L'\\';
    // Letters compare by their lower-case codes, so "_" (95) sorts before "A", which counts as 97.
    return (c >= L'A' && c <= L'Z') ? c + 32 : c;
  }
  return towlower(c);
}

// Counted copy of n characters (and a terminator) into a buffer of `size`.
void copy_chars(wchar_t* dest, int size, const wchar_t* src, int n) {
  // The copy also stops at a 0 in the source. The size must be at least n + 1, or the text is
  // truncated and the check fails.
  HRESULT hr = StringCchCopyNW(dest, size_t(size), src, size_t(n));
  TK_COPY_CHECK(SUCCEEDED(hr));
}

// The count occupies the two bytes before the characters. This address, not the character pointer,
// is what malloc returned and what free and realloc need.
inline int16_t* block_base(wchar_t* chars) { return reinterpret_cast<int16_t*>(chars) - 1; }

// The position of the terminator counts as inside, so a pointer to the end of a text is recognised
// too.
bool points_into(const wchar_t* p, const wchar_t* begin, int length) {
  return begin != nullptr && p >= begin && p <= begin + length;
}

// Converts n narrow bytes (n >= 1) into `out`, which has room for n + 1
// characters; returns the number of characters, 0 after a failed conversion
// that the build lets pass.
int narrow_to_wide(const char* text, int n, CodePage page, wchar_t* out) {
  // With a counted length the call adds no terminator, so it is written below; the spare character
  // in the buffer is for that.
  int got = MultiByteToWideChar(code_page(page), MB_PRECOMPOSED, text, n, out, n + 1);
  if (got == 0) {
    TK_CONVERSION_FAILED();
    out[0] = 0;
    return 0;
  }
  out[got] = 0;
  // A 0 inside the counted bytes ends the text (no 0 may precede the end).
  return int(wcsnlen(out, size_t(got)));
}

// A wide copy of a narrow text that lives on the stack when it is short.
class WideTemp {
 public:
  WideTemp(const char* text, int n, CodePage page) : heap_(nullptr), length_(0) {
    wchar_t* out = stack_;
    // A text of 127 bytes still fits the 128 characters with its terminator; from 128 on the heap
    // is used.
    if (n >= int(sizeof(stack_) / sizeof(stack_[0]))) {
      heap_ = new wchar_t[size_t(n) + 1];
      out = heap_;
    }
    // The system call treats a length of 0 as an error, so an empty text skips it.
    length_ = n > 0 ? narrow_to_wide(text, n, page, out) : 0;
    out[length_] = 0;
    data_ = out;
  }
  // data_ may point into this object's own stack_, and heap_ is deleted by the destructor, so a
  // memberwise copy would break both.
  WideTemp(const WideTemp&) = delete;
  WideTemp& operator=(const WideTemp&) = delete;
  ~WideTemp() { delete[] heap_; }
  const wchar_t* data() const { return data_; }
  int length() const { return length_; }

 private:
  wchar_t stack_[128];
  wchar_t* heap_;
  const wchar_t* data_;
  int length_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Characters and conversions

bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Besides the separators, these are the marks that IsAlphaPath and IsAlnumPath allow among
// letters.
bool IsPathMark(wchar_t c) { return c == L'.' || c == L'/' || c == L':' || c == L'\\'; }

wchar_t NarrowCharToWide(char c, CodePage page) {
  wchar_t w = 0;
  if (MultiByteToWideChar(code_page(page), MB_PRECOMPOSED, &c, 1, &w, 1) != 1) {
    TK_CONVERSION_FAILED();
    return 0;
  }
  return w;
}

char WideCharToNarrow(wchar_t c, CodePage page) {
  // The extra room lets a character with a form of several bytes convert; only the first byte is
  // returned.
  char out[8] = {0};
  if (WideCharToMultiByte(code_page(page), WC_COMPOSITECHECK, &c, 1, out, sizeof(out), nullptr,
                          nullptr) == 0) {
    TK_CONVERSION_FAILED();
    return 0;
  }
  return out[0];
}

int FidString::ConvertNarrow(wchar_t* out, const char* text, int count, CodePage page) {
  TK_ASSERT(out != nullptr && text != nullptr);
  // With a count of -1 the terminator is converted and counted: "abc" needs room for 4 characters
  // and returns 4. With a count of 3 it returns 3 and writes no terminator.
  int room = count == -1 ? int(strlen(text)) + 1 : count;
  if (room == 0)
    return 0;
  int got = MultiByteToWideChar(code_page(page), MB_PRECOMPOSED, text, count, out, room);
  if (got == 0)
    TK_CONVERSION_FAILED();
  return got;
}

char narrow_view_buffers[6][FidString::kNarrowViewSize];
static int narrow_view_index = 0;

char* next_narrow_view() {
  // The index runs 1 to 6 and then returns to 1. A view is therefore overwritten by the sixth
  // later request, and GetAnsi and GetOem draw on the same six buffers.
  narrow_view_index = narrow_view_index % 6 + 1;
  return narrow_view_buffers[narrow_view_index - 1];
}

void FidString::ToNarrow(CodePage page, char* buffer) const {
  TK_ASSERT(buffer != nullptr);
  // A null text gives an empty string, so the views do not distinguish null from empty.
  buffer[0] = 0;
  if (data_ == nullptr)
    return;
  TK_FITS_CHECK(length_ < kNarrowViewSize);
  // The length includes the terminator, so the converted text arrives terminated. The buffer must
  // hold kNarrowViewSize bytes.
  int got = WideCharToMultiByte(code_page(page), WC_COMPOSITECHECK, data_, length_ + 1, buffer,
                                kNarrowViewSize, nullptr, nullptr);
  if (got == 0) {
    // A multi-byte form too long for the view is an overrun, not a failed
    // conversion.
    TK_FITS_CHECK(GetLastError() != ERROR_INSUFFICIENT_BUFFER);
    TK_CONVERSION_FAILED();
    buffer[0] = 0;
    return;
  }
  TK_FITS_CHECK(strlen(buffer) < size_t(kNarrowViewSize));
}

const char* FidString::GetAnsi() const {
  char* view = next_narrow_view();
  ToNarrow(CodePage::kAnsi, view);
  return view;
}

const char* FidString::GetOem() const {
  char* view = next_narrow_view();
  ToNarrow(CodePage::kOem, view);
  return view;
}

int FidString::GetAnsiLength() const {
  if (data_ == nullptr)
    return 0;
  // An output size of 0 only asks for the number of bytes needed. That number includes the
  // terminator, which is subtracted below.
  int got = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, data_, length_ + 1, nullptr, 0,
                                nullptr, nullptr);
  if (got == 0) {
    TK_CONVERSION_FAILED();
    return 0;
  }
  return got - 1;
}

// ---------------------------------------------------------------------------
// Storage

// The most characters a block can hold: its byte size, 2n + 4, must not wrap
// around in a 32-bit size_t.
const int kMaxBlockChars = (INT_MAX - 4) / 2;

// Returns a block with a count of 1 and neither characters nor terminator; the caller writes both.
wchar_t* FidString::AllocateBlock(int n) {
  TK_ASSERT(n >= 0 && n <= kMaxBlockChars);
  // Two bytes hold the count and two the terminator: 20 characters take 44 bytes.
  int16_t* base = static_cast<int16_t*>(malloc(size_t(n) * 2 + 4));
  TK_ASSERT(base != nullptr);
  base[0] = 1;
  return reinterpret_cast<wchar_t*>(base + 1);
}

// Null and inline texts are not shared, so they count as having one owner.
int FidString::GetRefCount() const { return HasBlock() ? Count() : 1; }

void FidString::AddRef() {
  if (!HasBlock())
    return;
  // operator= copies the characters once a block has reached kMaxRefCount, so that path does not
  // arrive here at the limit.
  TK_ASSERT(Count() < kMaxRefCount);
  Count()++;
}

// data_ is left as it was and may now point to freed memory. Each caller must set it again before
// using the text.
void FidString::Release() {
  if (!HasBlock())
    return;
  TK_ASSERT(Count() >= 1);
  if (--Count() == 0)
    free(block_base(data_));
}

FidString& FidString::MakeUnique() {
  // Only a block with other owners is copied. Character pointers taken before the call may then
  // belong to the other owners' text.
  if (HasBlock() && Count() > 1) {
    wchar_t* block = AllocateBlock(length_);
    copy_chars(block, length_ + 1, data_, length_);
    Release();
    data_ = block;
  }
  return *this;
}

// This changes only the block. The caller must set length_ and the terminator afterwards, as
// Resize and AssignChars do.
void FidString::ResizeBlock(int n) {
  TK_ASSERT(HasBlock() && n > kInlineChars);
  // A shared block cannot be reallocated, since the other owners point to it; this text gets a new
  // one with as many characters as fit.
  if (Count() > 1) {
    int keep = length_ < n ? length_ : n;
    wchar_t* block = AllocateBlock(n);
    copy_chars(block, n + 1, data_, keep);
    Release();
    data_ = block;
  } else {
    TK_ASSERT(n <= kMaxBlockChars);
    void* grown = realloc(block_base(data_), size_t(n) * 2 + 4);
    TK_ASSERT(grown != nullptr);
    data_ = reinterpret_cast<wchar_t*>(static_cast<int16_t*>(grown) + 1);
  }
}

// Changes the length and keeps the characters that fit. When the text grows, the new positions
// hold no defined characters and the caller must fill them.
void FidString::Resize(int n) {
  TK_ASSERT(n >= 0);
  // An equal length returns before anything is detached, so this call does not replace MakeUnique.
  // A null text resized to 0 stays null.
  if (n == length_)
    return;
  if (data_ == nullptr)
    MakeEmpty();
  if (n <= kInlineChars) {
    if (HasBlock()) {
      wchar_t* block = data_;
      // The characters are saved first because Release may free the block.
      memcpy(inline_, block, size_t(n) * 2);
      Release();
      data_ = inline_;
    }
  } else if (!HasBlock()) {
    // Inline text is at most kInlineChars long and n is greater, so this path only grows.
    TK_ASSERT(length_ < n);
    wchar_t* block = AllocateBlock(n);
    memcpy(block, data_, size_t(length_) * 2);
    data_ = block;
  } else {
    ResizeBlock(n);
  }
  length_ = n;
  data_[n] = 0;
}

void FidString::Concatenate(FidString* out, const wchar_t* a, int countA, const wchar_t* b,
                            int countB) {
  // The limit is tested by subtraction because the sum of the two counts could overflow an int.
  TK_ASSERT(out != nullptr && countA >= 0 && countB >= 0 && countB <= kMaxBlockChars - countA);
  // The result is built in a separate text, so a and b may point into *out.
  FidString joined;
  joined.Resize(countA + countB);
  memcpy(joined.data_, a, size_t(countA) * 2);
  memcpy(joined.data_ + countA, b, size_t(countB) * 2);
  *out = joined;
}

// ---------------------------------------------------------------------------
// Construction and assignment

FidString::FidString() : length_(0), data_(inline_) { inline_[0] = 0; }

// The argument's value is ignored. It selects the constructor that makes a null text, where the
// default constructor makes an empty one.
FidString::FidString(int) : length_(0), data_(nullptr) { inline_[0] = 0; }

// The object starts as null so that the assignment finds nothing to release.
FidString::FidString(const FidString& other) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  *this = other;
}

FidString::FidString(const char* text, CodePage page) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  // A null pointer leaves the text null, while "" makes it empty.
  if (text != nullptr)
    SetFromNarrow(text, int(strlen(text)), page);
}

FidString::FidString(const char* text, int n, CodePage page) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  TK_ASSERT(n >= 0);
  if (text != nullptr)
    SetFromNarrow(text, n, page);
}

FidString::FidString(char c, int n, CodePage page) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  // A count below 1 leaves the text null, not empty.
  if (n >= 1)
    SetRepeated(NarrowCharToWide(c, page), n);
}

FidString::FidString(const wchar_t* text) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  if (text != nullptr)
    SetFromWide(text, int(wcslen(text)));
}

FidString::FidString(const wchar_t* text, int n) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  TK_ASSERT(n >= 0);
  // A 0 within the first n characters ends the text early, so n is only an upper limit.
  if (text != nullptr)
    SetFromWide(text, int(wcsnlen(text, size_t(n))));
}

FidString::FidString(wchar_t c, int n) : length_(0), data_(nullptr) {
  inline_[0] = 0;
  if (n >= 1)
    SetRepeated(c, n);
}

FidString::~FidString() { Release(); }

void FidString::SetFromWide(const wchar_t* text, int n) {
  // AssignChars requires at least one character, so an empty text is handled apart.
  if (n == 0)
    MakeEmpty();
  else
    AssignChars(text, n);
}

void FidString::SetFromNarrow(const char* text, int n, CodePage page) {
  WideTemp wide(text, n, page);
  SetFromWide(wide.data(), wide.length());
}

void FidString::SetRepeated(wchar_t c, int n) {
  // Dropping the old text first means that Resize copies no old characters and that the loop
  // writes into storage of this text alone.
  MakeEmpty();
  Resize(n);
  for (int i = 0; i < n; i++)
    data_[i] = c;
}

FidString& FidString::operator=(const FidString& other) {
  // Both sides already use the same block, or are the same object. Two null texts go on to
  // MakeNull, which changes nothing.
  if (data_ == other.data_ && data_ != nullptr)
    return *this;
  if (other.data_ == nullptr)
    return MakeNull();
  if (other.length_ == 0)
    return MakeEmpty();
  // Inline characters belong to the other object and cannot be shared. A block whose count is at
  // its limit is copied too, which starts a new block with its own count.
  if (other.IsInline() || other.Count() >= kMaxRefCount)
    return AssignChars(other.data_, other.length_);
  // The old block is released while data_ still points to it; AddRef then counts this text on the
  // new one.
  Release();
  data_ = other.data_;
  length_ = other.length_;
  AddRef();
  return *this;
}

FidString& FidString::operator=(const char* text) {
  // Assigning a null pointer makes the text null, while "" makes it empty.
  if (text == nullptr)
    return MakeNull();
  SetFromNarrow(text, int(strlen(text)), CodePage::kAnsi);
  return *this;
}

FidString& FidString::operator=(const wchar_t* text) {
  if (text == nullptr)
    return MakeNull();
  SetFromWide(text, int(wcslen(text)));
  return *this;
}

FidString& FidString::AssignChars(const wchar_t* text, int n) {
  TK_ASSERT(text != nullptr && n >= 1);
  if (text == data_ && n == length_)
    return *this;
  // The source is part of this text, and releasing or moving the storage would destroy it, so it
  // is copied out first.
  if (points_into(text, data_, length_)) {
    FidString part(text, n);
    return *this = part;
  }
  if (n <= kInlineChars) {
    Release();
    // Release has no effect on an inline text, so this path serves every starting form.
    data_ = inline_;
  } else if (HasBlock() && Count() == 1) {
    // A block with no other owner is resized in place of a release and a new allocation.
    ResizeBlock(n);
  } else {
    Release();
    data_ = AllocateBlock(n);
  }
  copy_chars(data_, n + 1, text, n);
  length_ = n;
  return *this;
}

FidString& FidString::Clear() { return MakeNull(); }

FidString& FidString::MakeNull() {
  Release();
  data_ = nullptr;
  length_ = 0;
  return *this;
}

FidString& FidString::MakeEmpty() {
  Release();
  data_ = inline_;
  inline_[0] = 0;
  length_ = 0;
  return *this;
}

// ---------------------------------------------------------------------------
// State and character access

wchar_t FidString::GetFirstChar() const { return HasText() ? data_[0] : 0; }

// A null or empty text answers 0, which lets the methods that ensure an ending test it without
// checking for text first.
wchar_t FidString::GetLastChar() const { return HasText() ? data_[length_ - 1] : 0; }

char FidString::GetFirstCharNarrow(CodePage page) const {
  return HasText() ? WideCharToNarrow(data_[0], page) : 0;
}

char FidString::GetLastCharNarrow(CodePage page) const {
  return HasText() ? WideCharToNarrow(data_[length_ - 1], page) : 0;
}

FidString& FidString::SetAt(int i, wchar_t c) {
  TK_ASSERT(data_ != nullptr && i >= 0 && i < length_);
  // Without this the character would change in every text that shares the block.
  MakeUnique();
  data_[i] = c;
  return *this;
}

FidString& FidString::SetAtNarrow(int i, char c, CodePage page) {
  return SetAt(i, NarrowCharToWide(c, page));
}

// Takes the length from the first 0 in the data, for use after the characters have been written
// directly.
FidString& FidString::SyncLength() {
  if (data_ != nullptr)
    Resize(int(wcslen(data_)));
  return *this;
}

bool FidString::IsConsistent() const {
  if (length_ < 0)
    return false;
  if (data_ == nullptr)
    return length_ == 0;
  // The memory is probed before it is read, since the tests below rely on length_ and data_ being
  // usable.
  if (IsBadReadPtr(data_, size_t(length_ + 1) * 2) || IsBadWritePtr(data_, size_t(length_ + 1) * 2))
    return false;
  if (data_[length_] != 0 || int(wcslen(data_)) != length_)
    return false;
  if (IsInline())
    return length_ <= kInlineChars;
  // A block holding a text short enough for inline storage breaks the rule that Resize and
  // AssignChars keep.
  return length_ > kInlineChars && Count() >= 1;
}

// ---------------------------------------------------------------------------
// Predicates

bool FidString::IsDotOrDotDot() const {
  return data_ != nullptr && ((length_ == 1 && data_[0] == L'.') ||
                              (length_ == 2 && data_[0] == L'.' && data_[1] == L'.'));
}

bool FidString::IsSeparator() const { return length_ == 1 && IsPathSeparator(data_[0]); }

bool FidString::IsDriveSpec() const {
  // The length is tested first; a null text has length 0 and so its data pointer is not used.
  if (length_ != 2 || data_[1] != L':')
    return false;
  wchar_t c = data_[0];
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool FidString::IsUncRoot() const {
  // Five characters is the shortest form, as in \\a\b. A trailing separator of either kind is
  // refused.
  if (length_ < 5 || data_[0] != L'\\' || data_[1] != L'\\' || IsPathSeparator(GetLastChar()))
    return false;
  int backslashes = 0;
  for (int i = 2; i < length_; i++)
    backslashes += data_[i] == L'\\';
  // The one backslash left separates server and share: \\a\b passes, \\a\b\c has two and fails.
  return backslashes == 1;
}

bool FidString::IsQuoted() const {
  // Trimming a copy leaves this text as it is; outer blanks do not count against the quotes.
  FidString trimmed(*this);
  trimmed.TrimLeft().TrimRight();
  // The minimum of 2 keeps a lone quote from serving as both the opening and the closing one.
  return trimmed.length_ >= 2 && trimmed.data_[0] == L'"' &&
         trimmed.data_[trimmed.length_ - 1] == L'"';
}

bool FidString::ContainsBlank() const { return ContainsChar(L' '); }

// The character-class predicates hold for a text whose every character
// passes; a null or empty text passes none of them.
template <typename Test>
bool FidString::EveryChar(Test test) const {
  if (!HasText())
    return false;
  for (int i = 0; i < length_; i++)
    if (!test(data_[i]))
      return false;
  return true;
}

bool FidString::IsAllDots() const {
  // A single dot fails and "..." passes, so this differs from IsDotOrDotDot.
  return length_ >= 2 && EveryChar([](wchar_t c) { return c == L'.'; });
}

bool FidString::IsAlphaPath() const {
  return EveryChar([](wchar_t c) { return char_is_alpha(c) || IsPathMark(c); });
}

bool FidString::IsAlnumPath() const {
  return EveryChar([](wchar_t c) { return char_is_alpha(c) || char_is_digit(c) || IsPathMark(c); });
}

bool FidString::IsAllLowerCase() const {
  // Characters that are not letters pass, so "123" is both all lower and all upper case.
  return EveryChar([](wchar_t c) { return !char_is_alpha(c) || char_is_lower(c); });
}

bool FidString::IsAllUpperCase() const {
  return EveryChar([](wchar_t c) { return !char_is_alpha(c) || char_is_upper(c); });
}

bool FidString::HasNoUpperCase() const {
  // A letter that has no case passes here but fails IsAllLowerCase, which asks for lower case in
  // each letter.
  return EveryChar([](wchar_t c) { return !char_is_upper(c); });
}

bool FidString::HasNoLowerCase() const {
  return EveryChar([](wchar_t c) { return !char_is_lower(c); });
}

// ---------------------------------------------------------------------------
// Search

bool FidString::ContainsChar(wchar_t c) const {
  return HasText() && wmemchr(data_, c, size_t(length_)) != nullptr;
}

bool FidString::ContainsNarrowChar(char c, CodePage page) const {
  return HasText() && ContainsChar(NarrowCharToWide(c, page));
}

bool FidString::ContainsAnyOf(const wchar_t* set) const {
  TK_ASSERT(set != nullptr);
  if (!HasText())
    return false;
  for (const wchar_t* s = set; *s != 0; s++)
    if (wmemchr(data_, *s, size_t(length_)) != nullptr)
      return true;
  return false;
}

bool FidString::ContainsAnyOfNarrow(const char* set, CodePage page) const {
  TK_ASSERT(set != nullptr);
  if (!HasText())
    return false;
  WideTemp wide(set, int(strlen(set)), page);
  return ContainsAnyOf(wide.data());
}

// Looks for an exact match, case included, unlike ContainsPart. An empty part is found at start,
// but only if start lies within the text.
int FidString::Find(const wchar_t* part, int start) const {
  TK_ASSERT(start >= 0);
  if (part == nullptr || start >= length_)
    return -1;
  if (*part == 0)
    return start;
  const wchar_t* hit = wcsstr(data_ + start, part);
  return hit == nullptr ? -1 : int(hit - data_);
}

// A null part passes on its null pointer and is not found.
int FidString::Find(const FidString& part, int start) const { return Find(part.data_, start); }

int FidString::Find(const char* part, int start, CodePage page) const {
  TK_ASSERT(start >= 0);
  if (part == nullptr)
    return -1;
  WideTemp wide(part, int(strlen(part)), page);
  return Find(wide.data(), start);
}

int FidString::FindChar(wchar_t c, int start) const {
  TK_ASSERT(start >= 0);
  if (start >= length_)
    return -1;
  const wchar_t* hit = wmemchr(data_ + start, c, size_t(length_ - start));
  // The index counts from the beginning of the text, not from start.
  return hit == nullptr ? -1 : int(hit - data_);
}

int FidString::FindNarrowChar(char c, int start, CodePage page) const {
  return FindChar(NarrowCharToWide(c, page), start);
}

int FidString::ReverseFindChar(wchar_t c, int start) const {
  TK_ASSERT(start >= 0);
  if (!HasText())
    return -1;
  // start is the highest index examined and is cut to the last character. In a\b\c, a start of 2
  // finds the backslash at 1, and a start of 99 the one at 3.
  for (int i = start < length_ - 1 ? start : length_ - 1; i >= 0; i--)
    if (data_[i] == c)
      return i;
  return -1;
}

int FidString::ReverseFindNarrowChar(char c, int start, CodePage page) const {
  return ReverseFindChar(NarrowCharToWide(c, page), start);
}

bool FidString::ContainsPart(const FidString& part, PartPosition position) const {
  // The length test also keeps the tail address in the kEnd case from falling before the text.
  if (part.length_ > length_)
    return false;
  // A null part is contained in every text, even a null one; an empty part is not contained in a
  // null text.
  if (part.data_ == nullptr)
    return true;
  if (data_ == nullptr)
    return false;
  switch (position) {
    case PartPosition::kStart:
      return PathTextCompareN(data_, part.data_, part.length_) == 0;
    case PartPosition::kEnd:
      // Comparing the last part.length_ characters is enough, as both sides then end at their
      // terminators.
      return PathTextCompare(data_ + length_ - part.length_, part.data_) == 0;
    case PartPosition::kAnywhere:
      return PathTextFind(data_, part.data_) != nullptr;
    default:
      TK_FAIL();
  }
}

// ---------------------------------------------------------------------------
// Comparison

int PathTextCompareN(const wchar_t* a, const wchar_t* b, int n) {
  TK_ASSERT(a != nullptr && b != nullptr);
  for (int i = 0; i < n; i++) {
    wchar_t ca = a[i], cb = b[i];
    // Keys are worked out only for characters that differ, which saves the towlower calls on equal
    // ones.
    if (ca != cb) {
      int diff = compare_key(ca) - compare_key(cb);
      if (diff != 0)
        return diff;
    }
    // The keys were equal, so b has ended here as well. When only one text has ended, the
    // difference of the keys has already returned and the shorter text sorts first.
    if (ca == 0)
      return 0;
  }
  return 0;
}

// A text ends at its terminator long before INT_MAX characters.
int PathTextCompare(const wchar_t* a, const wchar_t* b) { return PathTextCompareN(a, b, INT_MAX); }

const wchar_t* PathTextFind(const wchar_t* text, const wchar_t* part) {
  TK_ASSERT(text != nullptr && part != nullptr);
  int n = int(wcslen(part));
  if (n == 0)
    return text;
  // The comparison stops at the terminator of text, so a part longer than the rest is not read
  // past the end.
  for (const wchar_t* p = text; *p != 0; p++)
    if (PathTextCompareN(p, part, n) == 0)
      return p;
  return nullptr;
}

int CompareFidStrings(const FidString& a, const FidString& b) {
  // A text that is not valid sorts before any that is, and two such texts are equal.
  if (!a.IsValid() || !b.IsValid())
    return int(a.IsValid()) - int(b.IsValid());
  return PathTextCompare(a.GetData(), b.GetData());
}

int CompareFidStringsN(const FidString& a, const FidString& b, int n) {
  if (!a.IsValid() || !b.IsValid())
    return int(a.IsValid()) - int(b.IsValid());
  return PathTextCompareN(a.GetData(), b.GetData(), n);
}

namespace {

int compare_with_wide(const FidString& a, const wchar_t* b) {
  if (!a.IsValid() || b == nullptr)
    return int(a.IsValid()) - int(b != nullptr);
  return PathTextCompare(a.GetData(), b);
}

int compare_with_narrow(const FidString& a, const char* b) {
  // The null case must be settled before strlen is called.
  if (b == nullptr)
    return compare_with_wide(a, nullptr);
  WideTemp wide(b, int(strlen(b)), CodePage::kAnsi);
  return compare_with_wide(a, wide.data());
}

}  // namespace

bool operator==(const FidString& a, const FidString& b) {
  if (!a.IsValid() || !b.IsValid())
    return a.IsValid() == b.IsValid();
  // Each character is compared with exactly one other, so different lengths cannot be equal and
  // the comparison is skipped.
  if (a.GetLength() != b.GetLength())
    return false;
  // Texts that share a block are equal without a look at the characters.
  return a.GetData() == b.GetData() || PathTextCompare(a.GetData(), b.GetData()) == 0;
}

bool operator!=(const FidString& a, const FidString& b) { return !(a == b); }

bool FidString::operator==(const wchar_t* text) const {
  if (data_ == nullptr || text == nullptr)
    return data_ == nullptr && text == nullptr;
  // The length is tested against the full argument first, so most unequal texts avoid the folding
  // comparison.
  return int(wcslen(text)) == length_ && PathTextCompare(data_, text) == 0;
}

bool FidString::operator==(const char* text) const {
  if (data_ == nullptr)
    return text == nullptr;
  // A null pointer also equals an empty text here; the overload for wide text matches it only with
  // a null one.
  if (text == nullptr)
    return length_ == 0;
  WideTemp wide(text, int(strlen(text)), CodePage::kAnsi);
  return wide.length() == length_ && PathTextCompare(data_, wide.data()) == 0;
}

bool operator<(const FidString& a, const FidString& b) { return CompareFidStrings(a, b) < 0; }
bool operator>(const FidString& a, const FidString& b) { return CompareFidStrings(a, b) > 0; }
bool operator<=(const FidString& a, const FidString& b) { return CompareFidStrings(a, b) <= 0; }
bool operator>=(const FidString& a, const FidString& b) { return CompareFidStrings(a, b) >= 0; }
bool operator<(const FidString& a, const char* b) { return compare_with_narrow(a, b) < 0; }
bool operator>(const FidString& a, const char* b) { return compare_with_narrow(a, b) > 0; }
bool operator<=(const FidString& a, const char* b) { return compare_with_narrow(a, b) <= 0; }
bool operator>=(const FidString& a, const char* b) { return compare_with_narrow(a, b) >= 0; }
bool operator<(const FidString& a, const wchar_t* b) { return compare_with_wide(a, b) < 0; }
bool operator>(const FidString& a, const wchar_t* b) { return compare_with_wide(a, b) > 0; }
bool operator<=(const FidString& a, const wchar_t* b) { return compare_with_wide(a, b) <= 0; }
bool operator>=(const FidString& a, const wchar_t* b) { return compare_with_wide(a, b) >= 0; }
// The helper takes the FidString first, so the sides are swapped and the test is reversed: a < b
// is computed as b > a.
bool operator<(const char* a, const FidString& b) { return compare_with_narrow(b, a) > 0; }
bool operator>(const char* a, const FidString& b) { return compare_with_narrow(b, a) < 0; }
bool operator<=(const char* a, const FidString& b) { return compare_with_narrow(b, a) >= 0; }
bool operator>=(const char* a, const FidString& b) { return compare_with_narrow(b, a) <= 0; }
bool operator<(const wchar_t* a, const FidString& b) { return compare_with_wide(b, a) > 0; }
bool operator>(const wchar_t* a, const FidString& b) { return compare_with_wide(b, a) < 0; }
bool operator<=(const wchar_t* a, const FidString& b) { return compare_with_wide(b, a) >= 0; }
bool operator>=(const wchar_t* a, const FidString& b) { return compare_with_wide(b, a) <= 0; }

// ---------------------------------------------------------------------------
// In-place edits

// From the first character that needs it on, the rest of the text goes
// through convert; a text with no such character stays shared.
template <typename Test, typename Convert>
FidString& FidString::ConvertFromFirst(Test needs, Convert convert) {
  for (int i = 0; i < length_; i++) {
    if (needs(data_[i])) {
      MakeUnique();
      // The inner loop continues with the same index, so the characters before the first match are
      // left alone and none is visited twice.
      for (; i < length_; i++)
        data_[i] = wchar_t(convert(data_[i]));
      break;
    }
  }
  return *this;
}

// Narrow classification decides whether there is anything to do, while the wide function does the
// conversion.
FidString& FidString::MakeUpper() { return ConvertFromFirst(char_is_lower, towupper); }

FidString& FidString::MakeLower() { return ConvertFromFirst(char_is_upper, towlower); }

FidString& FidString::FoldCase(bool enable, bool onlyWithoutLowerCase, bool keepFirst) {
  if (!enable || !HasText())
    return *this;
  // With this option "README.TXT" is folded and "ReadMe" is left alone. Digits and punctuation do
  // not prevent folding.
  if (onlyWithoutLowerCase && !IsAllUpperCase())
    return *this;
  MakeUnique();
  // With keepFirst, "README.TXT" becomes "Readme.txt"; the first character keeps the case it had.
  for (int i = keepFirst ? 1 : 0; i < length_; i++)
    data_[i] = wchar_t(towlower(data_[i]));
  return *this;
}

FidString& FidString::ReplaceChar(wchar_t from, wchar_t to) {
  // Leaving early when nothing would change keeps a shared block shared.
  if (from == to || !ContainsChar(from))
    return *this;
  MakeUnique();
  for (int i = 0; i < length_; i++)
    if (data_[i] == from)
      data_[i] = to;
  return *this;
}

FidString& FidString::ReplaceNarrowChar(char from, char to, CodePage page) {
  return ReplaceChar(NarrowCharToWide(from, page), NarrowCharToWide(to, page));
}

FidString& FidString::TranslateChars(const wchar_t* from, const wchar_t* to) {
  TK_ASSERT(from != nullptr && to != nullptr);
  size_t n = wcslen(from);
  // Characters are paired by position, so both sets must have the same length.
  TK_ASSERT(wcslen(to) == n);
  // The pairs are applied one after another to the whole text, so order matters: from "ab" to
  // "bc", an "a" ends as "c".
  for (size_t i = 0; i < n; i++)
    ReplaceChar(from[i], to[i]);
  return *this;
}

FidString& FidString::TranslateNarrowChars(const char* from, const char* to, CodePage page) {
  TK_ASSERT(from != nullptr && to != nullptr);
  int nFrom = int(strlen(from)), nTo = int(strlen(to));
  wchar_t* wideFrom = static_cast<wchar_t*>(::operator new((size_t(nFrom) + 1) * 2));
  // The holder takes over at once, so the first buffer is freed even if the second allocation
  // throws.
  HeapTextHolder holdFrom(wideFrom);
  wchar_t* wideTo = static_cast<wchar_t*>(::operator new((size_t(nTo) + 1) * 2));
  HeapTextHolder holdTo(wideTo);
  // The returned length places the terminator. An empty set skips the conversion, which does not
  // accept a length of 0.
  wideFrom[nFrom > 0 ? narrow_to_wide(from, nFrom, page, wideFrom) : 0] = 0;
  wideTo[nTo > 0 ? narrow_to_wide(to, nTo, page, wideTo) : 0] = 0;
  // The conversion may shorten a set, so the equal lengths are checked there on the wide forms.
  return TranslateChars(wideFrom, wideTo);
}

FidString& FidString::SlashesToBackslashes() { return ReplaceChar(L'/', L'\\'); }

FidString& FidString::ToForwardSlashes() {
  if (!HasText() || !ContainsChar(L'\\'))
    return *this;
  MakeUnique();
  // All separators are made backslashes first, so that the search for server and share below sees
  // mixed input in one form.
  for (int i = 0; i < length_; i++)
    if (data_[i] == L'/')
      data_[i] = L'\\';
  int from = 0;
  if (length_ >= 2 && data_[0] == L'\\' && data_[1] == L'\\') {
    // Keep \\server\share: conversion starts at the separator after the share.
    int server_end = FindChar(L'\\', 2);
    int share_end = server_end < 0 ? -1 : FindChar(L'\\', server_end + 1);
    // Nothing follows the share, so the whole text is its root and keeps its backslashes.
    if (share_end < 0)
      return *this;
    // With \\srv\share\dir\f the separators are found at 5 and 11, and conversion from 11 gives
    // \\srv\share/dir/f.
    from = share_end;
  }
  for (int i = from; i < length_; i++)
    if (data_[i] == L'\\')
      data_[i] = L'/';
  return *this;
}

// ---------------------------------------------------------------------------
// Edits that rebuild the text

void FidString::KeepRange(int start, int count) {
  // The range must lie within the text; the callers see to that. Keeping nothing gives an empty
  // text, not a null one.
  if (count == 0) {
    MakeEmpty();
    return;
  }
  if (start == 0 && count == length_)
    return;
  // Other owners still use the characters, so the part is copied out instead of being moved within
  // the block.
  if (HasBlock() && Count() > 1) {
    FidString part(data_ + start, count);
    *this = part;
    return;
  }
  // Source and target overlap, which memmove allows and memcpy does not.
  memmove(data_, data_ + start, size_t(count) * 2);
  // The count is below the old length here, so Resize does write the terminator and moves a short
  // result inline.
  Resize(count);
}

FidString& FidString::DropFirstChar() {
  // An empty or null text stays as it is.
  if (HasText())
    KeepRange(1, length_ - 1);
  return *this;
}

FidString& FidString::DropLastChar() {
  if (HasText())
    KeepRange(0, length_ - 1);
  return *this;
}

FidString& FidString::TrimLeft() {
  int i = 0;
  // Only the space character counts as a blank; tabs stay. A text of blanks alone becomes empty.
  while (i < length_ && data_[i] == L' ')
    i++;
  if (i > 0)
    KeepRange(i, length_ - i);
  return *this;
}

FidString& FidString::TrimRight() {
  int n = length_;
  while (n > 0 && data_[n - 1] == L' ')
    n--;
  if (n < length_)
    KeepRange(0, n);
  return *this;
}

FidString& FidString::StripQuotes() {
  if (IsQuoted()) {
    // IsQuoted ignores outer blanks, so they must go first for the quotes to be the first and last
    // characters.
    TrimLeft().TrimRight();
    // One pair of quotes is removed and blanks inside it stay. A text of just two quotes becomes
    // empty.
    KeepRange(1, length_ - 2);
  }
  return *this;
}

FidString& FidString::AddQuotes() {
  // A null text is made empty first, so it ends as a pair of quotes.
  if (data_ == nullptr)
    MakeEmpty();
  // A text already quoted inside outer blanks is left unchanged, blanks included.
  if (!IsQuoted())
    *this = L'"' + *this + L'"';
  return *this;
}

FidString& FidString::EnsureTrailingDot() {
  if (data_ == nullptr)
    MakeEmpty();
  // An empty text has the last character 0 and so becomes a single dot.
  if (GetLastChar() != L'.')
    Append(L'.');
  return *this;
}

FidString& FidString::RemoveTrailingDot() {
  if (GetLastChar() == L'.')
    DropLastChar();
  return *this;
}

FidString& FidString::EnsureTrailingSeparator() {
  if (data_ == nullptr)
    MakeEmpty();
  // A closing "/" is accepted as it is; only a missing separator adds a backslash. An empty text
  // becomes a single backslash.
  if (!IsPathSeparator(GetLastChar()))
    Append(L'\\');
  return *this;
}

// ---------------------------------------------------------------------------
// Building texts

FidString operator+(const FidString& a, const FidString& b) {
  // With one side empty the other is returned directly, which shares its block instead of copying.
  // If both are empty, b decides whether the result is null.
  if (a.GetLength() == 0)
    return b;
  if (b.GetLength() == 0)
    return a;
  FidString joined;
  FidString::Concatenate(&joined, a.GetData(), a.GetLength(), b.GetData(), b.GetLength());
  return joined;
}

FidString FidString::operator+(const char* text) const {
  TK_ASSERT(text != nullptr);
  return *this + FidString(text, CodePage::kAnsi);
}

FidString FidString::operator+(const wchar_t* text) const {
  TK_ASSERT(text != nullptr);
  return *this + FidString(text);
}

FidString FidString::operator+(wchar_t c) const { return *this + FidString(c, 1); }

FidString FidString::Plus(char c, CodePage page) const { return *this + FidString(c, 1, page); }

FidString operator+(const char* a, const FidString& b) { return FidString(a, CodePage::kAnsi) + b; }
FidString operator+(char a, const FidString& b) { return FidString(a, 1, CodePage::kAnsi) + b; }
FidString operator+(const wchar_t* a, const FidString& b) { return FidString(a) + b; }
FidString operator+(wchar_t a, const FidString& b) { return FidString(a, 1) + b; }

FidString& FidString::Append(const FidString& other) {
  // Assigning lets an empty text share the other's block.
  if (length_ == 0)
    return *this = other;
  return AppendWideN(other.data_, other.length_);
}

FidString& FidString::Append(const char* text) {
  TK_ASSERT(text != nullptr);
  int n = int(strlen(text));
  // Appending nothing leaves a null text null.
  return n == 0 ? *this : AppendNarrowN(text, n, CodePage::kAnsi);
}

FidString& FidString::Append(const wchar_t* text) {
  TK_ASSERT(text != nullptr);
  int n = int(wcslen(text));
  return n == 0 ? *this : AppendWideN(text, n);
}

FidString& FidString::Append(char c) { return Append(NarrowCharToWide(c, CodePage::kAnsi)); }

FidString& FidString::Append(wchar_t c) { return AppendWideN(&c, 1); }

FidString& FidString::AppendNarrowN(const char* text, int n, CodePage page) {
  TK_ASSERT(n >= 0 && (text != nullptr || n == 0));
  if (n == 0)
    return *this;
  WideTemp wide(text, n, page);
  return AppendWideN(wide.data(), wide.length());
}

FidString& FidString::AppendWideN(const wchar_t* text, int n) {
  TK_ASSERT(n >= 0 && (text != nullptr || n == 0));
  if (n == 0)
    return *this;
  // After the copy the source is separate storage, so the nested call does not take this branch
  // again.
  if (points_into(text, data_, length_)) {
    // The text lives in our own buffer, which the resize may move.
    FidString copy(text, n);
    return AppendWideN(copy.data_, copy.length_);
  }
  // Resize overwrites length_, so the old end is saved as the place where the new characters go.
  int old = length_;
  TK_ASSERT(n <= kMaxBlockChars - old);
  // n is at least 1, so the length changes and Resize leaves this text as the sole owner of its
  // storage. A null text first becomes empty there.
  Resize(old + n);
  memcpy(data_ + old, text, size_t(n) * 2);
  return *this;
}

FidString FidString::MidFrom(int start) const {
  TK_ASSERT(start >= 0);
  // The whole text is returned as a shared copy, and a null text stays null; a start at or past
  // the end gives an empty text.
  if (start == 0)
    return *this;
  if (start >= length_)
    return FidString();
  return FidString(data_ + start, length_ - start);
}

FidString FidString::MidPadded(int start, int count, char fill, CodePage page) const {
  TK_ASSERT(start >= 0 && count >= 0);
  if (count == 0)
    return FidString();
  wchar_t wideFill = NarrowCharToWide(fill, page);
  // Nothing is left of the text at this position, so the result consists of fill characters only.
  if (start >= length_)
    return FidString(wideFill, count);
  if (start == 0 && count == length_)
    return *this;
  // For "abc" with start 1, count 4 and fill ".", two characters are available and two are filled
  // in, giving "bc..".
  int have = length_ - start < count ? length_ - start : count;
  FidString result(data_ + start, have);
  if (have < count)
    result.Append(FidString(wideFill, count - have));
  return result;
}

// ---------------------------------------------------------------------------
// Temporary conversion buffers

NarrowToWideBuffer::NarrowToWideBuffer(const char* text, CodePage page) : text_(nullptr) {
  // A null text leaves the buffer pointer null, and GetLength then answers 0.
  if (text == nullptr)
    return;
  int n = int(strlen(text));
  text_ = new wchar_t[size_t(n) + 1];
  // The length of -1 makes the call convert the terminator as well, hence the room for n + 1
  // characters.
  int got = MultiByteToWideChar(code_page(page), MB_PRECOMPOSED, text, -1, text_, n + 1);
  if (got == 0) {
    TK_CONVERSION_FAILED();
    text_[0] = 0;
    return;
  }
  TK_FITS_CHECK(wcsnlen(text_, size_t(n) + 1) < size_t(n) + 1);
}

// The pointer starts as null so that the Free inside the assignment has nothing to delete.
NarrowToWideBuffer::NarrowToWideBuffer(const NarrowToWideBuffer& other) : text_(nullptr) {
  *this = other;
}

NarrowToWideBuffer& NarrowToWideBuffer::operator=(const NarrowToWideBuffer& other) {
  // Without this test Free would delete the text that is about to be copied.
  if (this == &other)
    return *this;
  Free();
  if (other.text_ != nullptr) {
    size_t n = wcslen(other.text_);
    // Each buffer owns its own copy, so either one can be freed without affecting the other.
    text_ = new wchar_t[n + 1];
    copy_chars(text_, int(n) + 1, other.text_, int(n));
  }
  return *this;
}

void NarrowToWideBuffer::Free() {
  delete[] text_;
  // Resetting the pointer allows Free to be called again and leaves the object null if the
  // following allocation throws.
  text_ = nullptr;
}

int NarrowToWideBuffer::GetLength() const { return text_ == nullptr ? 0 : int(wcslen(text_)); }

wchar_t NarrowToWideBuffer::operator[](int i) const {
  // An index equal to the length is allowed and reads the terminator.
  TK_ASSERT(text_ != nullptr && i >= 0 && i <= GetLength());
  return text_[i];
}

NarrowTextCopy::NarrowTextCopy(const char* text) : text_(nullptr) {
  if (text == nullptr)
    return;
  size_t size = strlen(text) + 1;
  text_ = new char[size];
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(text_, size, text)));
}

NarrowTextCopy::NarrowTextCopy(const FidString& text, CodePage page) : text_(nullptr) {
  // The view lies in one of the rotating buffers and is soon overwritten, so it is copied at once.
  // A null text gives an empty copy, not a null pointer.
  const char* narrow = page == CodePage::kAnsi ? text.GetAnsi() : text.GetOem();
  size_t size = strlen(narrow) + 1;
  text_ = new char[size];
  TK_COPY_CHECK(SUCCEEDED(StringCchCopyA(text_, size, narrow)));
}

HeapTextHolder::~HeapTextHolder() {
  // The memory must come from ::operator new, as in TranslateNarrowChars; no destructors are run
  // on it.
  if (p_ != nullptr)
    ::operator delete(p_);
}
