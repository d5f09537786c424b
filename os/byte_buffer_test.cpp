// A byte buffer keeps every byte in order across each way it grows.

#include "os/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

// Bytes that differ from their neighbours, so that a lost, doubled or shifted piece shows.
std::string counting(std::size_t size, std::size_t start = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((start + i) * 7 % 251);
  return bytes;
}

TEST(byte_buffer, reads_into_its_room_keep_every_byte_from_the_heap_into_pages) {
  // A reader that fills the room in uneven pieces, past the heap's part and a few doublings of
  // pages; each size ends at or just past a point where the buffer grows.
  for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{4097},
                                 std::size_t{65537}, std::size_t{(3u << 20) + 5}}) {
    SCOPED_TRACE(size);
    const std::string expected = counting(size);
    os::byte_buffer buffer;
    std::size_t written = 0;
    while (written < size) {
      const auto room = buffer.room();
      ASSERT_FALSE(room.empty());
      const std::size_t piece = std::min({room.size(), size - written, std::size_t{40000}});
      std::memcpy(room.data(), expected.data() + written, piece);
      buffer.take_written(piece);
      written += piece;
    }
    EXPECT_EQ(buffer.size(), size);
    EXPECT_TRUE(buffer == expected);
  }
}

TEST(byte_buffer, appends_moves_and_clears) {
  os::byte_buffer buffer(counting(100));
  buffer.append(counting(200000, 100));  // from the heap straight into pages
  buffer.append("");
  buffer.append(counting(3, 200100));
  EXPECT_TRUE(buffer == counting(200103));

  os::byte_buffer moved(std::move(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(moved == counting(200103));

  os::byte_buffer small("small");
  small = std::move(moved);  // the heap buffer it held goes
  EXPECT_TRUE(small == counting(200103));

  small.clear();
  EXPECT_TRUE(small.empty());
  small.append("again");  // a cleared buffer grows anew
  EXPECT_EQ(small.view(), "again");
}

}  // namespace
