// A test double of the failure services that the program holding the
// common library supplies. Each service records which service was called,
// with the source name and line, and throws InternalFailure, so that a test
// can drive a path that would end the real program and look at the report.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct InternalFailure {
  std::string service;  // "assert", "api", "counted_copy" or "overrun"
  std::string source;
  int line;
};

// Runs `statement` and expects it to end in the failure service `kind`
// reported under `source_name`.
#define EXPECT_INTERNAL_FAILURE(statement, kind, source_name)                     \
  do {                                                                            \
    bool caught_ = false;                                                         \
    try {                                                                         \
      statement;                                                                  \
    } catch (const InternalFailure& f_) {                                         \
      caught_ = true;                                                             \
      EXPECT_EQ(std::string(kind), f_.service) << f_.source << ":" << f_.line;    \
      EXPECT_EQ(std::string(source_name), f_.source);                             \
      EXPECT_GT(f_.line, 0);                                                      \
    }                                                                             \
    EXPECT_TRUE(caught_) << "no internal failure from: " #statement;              \
  } while (0)
