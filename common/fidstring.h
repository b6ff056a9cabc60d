// FidString (file-id string): the wide-character text type of the builder
// and the engine, named for the path object FileId that it was made for.
//
// A string is null (no text), empty, or holds text. Texts of up to 12
// characters live inside the object; longer ones live in a heap block that
// copies share (copy on write):
//
//   block: [int16 count][characters ...][0]      data points at characters
//
// Invariants: data[length] == 0 and no 0 comes before it; a text of at most
// 12 characters is always inline and a longer one always in a block; a
// block's count lies in 1..32767 (a copy of a block at 32767 gets a private
// block instead of a shared one).
//
// Texts compare the way Windows compares paths: case-insensitively, with "\"
// and "/" equal. Narrow (ANSI or OEM) forms for the narrow Windows calls come
// from a ring of six static buffers, so a narrow view stays intact only until
// six further views have been taken.
#pragma once

#include <stdint.h>
#include <wchar.h>

#include "failure.h"

// The code page of a narrow text or character: the system's ANSI code page
// (the narrow Windows calls) or its OEM code page (the console and the names
// stored in Zip archives).
enum class CodePage : bool { kOem = false, kAnsi = true };

// Where FidString::ContainsPart looks for the part.
enum class PartPosition { kStart, kEnd, kAnywhere };

class FidString {
 public:
  enum { kInlineChars = 12, kMaxRefCount = 32767, kNarrowViewSize = 5001 };

  FidString();
  explicit FidString(int);  // null; the argument is ignored
  FidString(const FidString& other);
  FidString(const char* text, CodePage page);
  FidString(const char* text, int n, CodePage page);
  FidString(char c, int n, CodePage page);
  FidString(const wchar_t* text);
  FidString(const wchar_t* text, int n);
  FidString(wchar_t c, int n);
  ~FidString();

  FidString& operator=(const FidString& other);
  FidString& operator=(const char* text);
  FidString& operator=(const wchar_t* text);
  FidString& AssignChars(const wchar_t* text, int n);
  FidString& Clear();
  FidString& MakeNull();
  FidString& MakeEmpty();

  // State and character access.
  bool IsValid() const { return data_ != nullptr; }
  bool HasText() const { return data_ != nullptr && length_ > 0; }
  bool IsEmpty() const { return data_ != nullptr && length_ == 0; }
  int GetLength() const { return length_; }
  const wchar_t* GetData() const { return data_; }
  // For callers that write into the buffer: they call MakeUnique (and Resize)
  // first and SyncLength afterwards.
  wchar_t* GetData() { return data_; }
  wchar_t operator[](int i) const {
    if (data_ == nullptr || i < 0 || i > length_)
      report_assert_failure("fidstring.h", __LINE__);
    return data_[i];
  }
  wchar_t GetFirstChar() const;
  wchar_t GetLastChar() const;
  char GetFirstCharNarrow(CodePage page) const;
  char GetLastCharNarrow(CodePage page) const;
  FidString& SetAt(int i, wchar_t c);
  FidString& SetAtNarrow(int i, char c, CodePage page);
  FidString& SyncLength();
  bool IsConsistent() const;

  // Predicates.
  bool IsDotOrDotDot() const;
  bool IsAllDots() const;  // two or more characters, every one a dot
  bool IsSeparator() const;
  bool IsDriveSpec() const;
  bool IsUncRoot() const;
  bool IsQuoted() const;
  bool ContainsBlank() const;
  bool IsAlphaPath() const;
  bool IsAlnumPath() const;
  bool IsAllLowerCase() const;
  bool IsAllUpperCase() const;
  bool HasNoUpperCase() const;
  bool HasNoLowerCase() const;

  // Search (exact characters).
  bool ContainsChar(wchar_t c) const;
  bool ContainsNarrowChar(char c, CodePage page) const;
  bool ContainsAnyOf(const wchar_t* set) const;
  bool ContainsAnyOfNarrow(const char* set, CodePage page) const;
  int Find(const FidString& part, int start) const;
  int Find(const wchar_t* part, int start) const;
  int Find(const char* part, int start, CodePage page) const;
  int FindChar(wchar_t c, int start) const;
  int FindNarrowChar(char c, int start, CodePage page) const;
  int ReverseFindChar(wchar_t c, int start) const;
  int ReverseFindNarrowChar(char c, int start, CodePage page) const;
  // Path comparison: the text starts with part, ends with it or holds it.
  bool ContainsPart(const FidString& part, PartPosition position) const;

  // Comparison with texts (path rules).
  bool operator==(const wchar_t* text) const;
  bool operator!=(const wchar_t* text) const { return !(*this == text); }
  bool operator==(const char* text) const;
  bool operator!=(const char* text) const { return !(*this == text); }

  // In-place edits.
  FidString& MakeUpper();
  FidString& MakeLower();
  FidString& FoldCase(bool enable, bool onlyWithoutLowerCase, bool keepFirst);
  FidString& ReplaceChar(wchar_t from, wchar_t to);
  FidString& ReplaceNarrowChar(char from, char to, CodePage page);
  FidString& TranslateChars(const wchar_t* from, const wchar_t* to);
  FidString& TranslateNarrowChars(const char* from, const char* to, CodePage page);
  FidString& SlashesToBackslashes();
  FidString& ToForwardSlashes();

  // Edits that rebuild the text.
  FidString& DropFirstChar();
  FidString& DropLastChar();
  FidString& TrimLeft();
  FidString& TrimRight();
  FidString& StripQuotes();
  FidString& AddQuotes();
  FidString& EnsureTrailingDot();
  FidString& RemoveTrailingDot();
  FidString& EnsureTrailingSeparator();

  // Building texts.
  FidString operator+(const char* text) const;
  FidString operator+(const wchar_t* text) const;
  FidString operator+(wchar_t c) const;
  FidString operator+(char c) const { return Plus(c, CodePage::kAnsi); }
  FidString Plus(char c, CodePage page) const;  // operator+ (char, code page)
  FidString& Append(const FidString& other);
  FidString& operator+=(const FidString& other) { return Append(other); }
  FidString& Append(const char* text);
  FidString& operator+=(const char* text) { return Append(text); }
  FidString& Append(const wchar_t* text);
  FidString& AppendText(const wchar_t* text) { return Append(text); }
  FidString& Append(char c);
  FidString& Append(wchar_t c);
  FidString& AppendNarrowN(const char* text, int n, CodePage page);
  FidString& AppendWideN(const wchar_t* text, int n);
  FidString MidFrom(int start) const;
  FidString MidPadded(int start, int count, char fill, CodePage page) const;

  // Narrow views and conversions.
  const char* GetAnsi() const;
  const char* GetOem() const;
  void ToNarrow(CodePage page, char* buffer) const;  // buffer of kNarrowViewSize bytes
  int GetAnsiLength() const;
  static int ConvertNarrow(wchar_t* out, const char* text, int count, CodePage page);

  // Storage management.
  static wchar_t* AllocateBlock(int n);
  int GetRefCount() const;
  bool IsInline() const { return data_ == inline_; }
  bool HasBlock() const { return data_ != nullptr && data_ != inline_; }
  void AddRef();
  void Release();
  FidString& MakeUnique();
  void Resize(int n);
  void ResizeBlock(int n);
  static void Concatenate(FidString* out, const wchar_t* a, int countA, const wchar_t* b,
                          int countB);

 private:
  int16_t& Count() const { return reinterpret_cast<int16_t*>(data_)[-1]; }
  void SetFromWide(const wchar_t* text, int n);
  void SetFromNarrow(const char* text, int n, CodePage page);
  void SetRepeated(wchar_t c, int n);
  void KeepRange(int start, int count);
  template <typename Test>
  bool EveryChar(Test test) const;
  template <typename Test, typename Convert>
  FidString& ConvertFromFirst(Test needs, Convert convert);

  int length_;
  wchar_t* data_;
  wchar_t inline_[kInlineChars + 1];
};

// Building texts from two operands.
FidString operator+(const FidString& a, const FidString& b);
FidString operator+(const char* a, const FidString& b);
FidString operator+(char a, const FidString& b);
FidString operator+(const wchar_t* a, const FidString& b);
FidString operator+(wchar_t a, const FidString& b);

// Equality and ordering by the path rule; a null string sorts before every
// valid one, and a null pointer counts as a null string.
bool operator==(const FidString& a, const FidString& b);
bool operator!=(const FidString& a, const FidString& b);
bool operator<(const FidString& a, const FidString& b);
bool operator>(const FidString& a, const FidString& b);
bool operator<=(const FidString& a, const FidString& b);
bool operator>=(const FidString& a, const FidString& b);
bool operator<(const FidString& a, const char* b);
bool operator>(const FidString& a, const char* b);
bool operator<=(const FidString& a, const char* b);
bool operator>=(const FidString& a, const char* b);
bool operator<(const FidString& a, const wchar_t* b);
bool operator>(const FidString& a, const wchar_t* b);
bool operator<=(const FidString& a, const wchar_t* b);
bool operator>=(const FidString& a, const wchar_t* b);
bool operator<(const char* a, const FidString& b);
bool operator>(const char* a, const FidString& b);
bool operator<=(const char* a, const FidString& b);
bool operator>=(const char* a, const FidString& b);
bool operator<(const wchar_t* a, const FidString& b);
bool operator>(const wchar_t* a, const FidString& b);
bool operator<=(const wchar_t* a, const FidString& b);
bool operator>=(const wchar_t* a, const FidString& b);

// The path rule on raw texts: characters are equal when their lower-case
// forms are, or when both are separators. The first pair that differs
// decides; both pointers must be non-null.
int PathTextCompare(const wchar_t* a, const wchar_t* b);
int PathTextCompareN(const wchar_t* a, const wchar_t* b, int n);
const wchar_t* PathTextFind(const wchar_t* text, const wchar_t* part);
int CompareFidStrings(const FidString& a, const FidString& b);
int CompareFidStringsN(const FidString& a, const FidString& b, int n);

bool IsPathSeparator(wchar_t c);
bool IsPathMark(wchar_t c);
wchar_t NarrowCharToWide(char c, CodePage page);
char WideCharToNarrow(wchar_t c, CodePage page);

// The narrow-view ring.
extern char narrow_view_buffers[6][FidString::kNarrowViewSize];
char* next_narrow_view();

// A wide copy of a narrow text on the heap, for as long as the caller needs it.
class NarrowToWideBuffer {
 public:
  NarrowToWideBuffer() : text_(nullptr) {}
  NarrowToWideBuffer(const char* text, CodePage page);
  NarrowToWideBuffer(const NarrowToWideBuffer& other);
  NarrowToWideBuffer& operator=(const NarrowToWideBuffer& other);
  ~NarrowToWideBuffer() { Free(); }
  void Free();
  int GetLength() const;
  const wchar_t* GetData() const { return text_; }
  wchar_t operator[](int i) const;

 private:
  wchar_t* text_;
};

// A heap copy of a narrow text, freed with the object.
class NarrowTextCopy {
 public:
  NarrowTextCopy() : text_(nullptr) {}
  explicit NarrowTextCopy(const char* text);
  NarrowTextCopy(const FidString& text, CodePage page);
  NarrowTextCopy(const NarrowTextCopy&) = delete;
  NarrowTextCopy& operator=(const NarrowTextCopy&) = delete;
  ~NarrowTextCopy() { delete[] text_; }
  const char* GetData() const { return text_; }

 private:
  char* text_;
};

// Holds one heap buffer (from new[]) and frees it.
class HeapTextHolder {
 public:
  explicit HeapTextHolder(void* p) : p_(p) {}
  HeapTextHolder(const HeapTextHolder&) = delete;
  HeapTextHolder& operator=(const HeapTextHolder&) = delete;
  ~HeapTextHolder();

 private:
  void* p_;
};
