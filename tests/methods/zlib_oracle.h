// zlib linked into the encoder's tests as the oracle for raw Deflate
// streams: the whole stream must inflate, end with its final block and
// leave no byte over.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdint.h>
#include <vector>

inline std::vector<uint8_t> zlib_inflate_raw(const std::vector<uint8_t>& in, size_t expected) {
  z_stream z{};
  EXPECT_EQ(Z_OK, inflateInit2(&z, -15));
  std::vector<uint8_t> out(expected + 1);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(Z_STREAM_END, inflate(&z, Z_FINISH));
  EXPECT_EQ(0u, z.avail_in) << "bytes after the final block";
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}
