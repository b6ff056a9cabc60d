// tkcmdl (Tarlok command line): CommandLineTokenizer splits a command line
// into the tokens of the builder's option parser. A token is a double-quoted
// text (quotes kept), a network path (\\server\share... up to the next
// blank, blanks inside the server and share names kept), or a run of
// characters up to the next blank.
// Only the blank (U+0020) separates; a tab is an ordinary character.
//
// The rest of the line is the line from `start_` on, so reading a token
// costs the token's length, not the rest's: a response file of 8 KiB has
// thousands of tokens.
#pragma once

#include "fidstring.h"

class CommandLineTokenizer {
 public:
  // Thrown (as an int) when a quoted token has no closing quote.
  enum { kMissingQuote = 998 };

  explicit CommandLineTokenizer(const FidString& line);
  ~CommandLineTokenizer() = default;
  CommandLineTokenizer(const CommandLineTokenizer&) = delete;
  CommandLineTokenizer& operator=(const CommandLineTokenizer&) = delete;

  bool Reset(const FidString& line);
  void GetToken(FidString* out) const;
  // The line from the current token on.
  void GetRest(FidString* out) const;
  bool Next(FidString* out);
  // For an option letter with its value attached: drops `skip` characters
  // from the front of the rest and reads the token found there.
  bool NextAfter(int skip, FidString* out);
  bool RestIsEmpty() const;
  bool RestLongerThanToken() const;
  void Clear();

  void ConsumeToken();
  bool ReadToken();
  bool ReadQuoted();
  bool ReadUnc();
  bool ReadPlain();

 private:
  int RestLength() const { return line_.GetLength() - start_; }

  FidString line_;   // the line, trimmed
  int start_ = 0;    // where the rest begins: the current token at its front
  FidString token_;  // the current token, empty when there is none
};
