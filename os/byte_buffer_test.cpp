// A byte buffer keeps every byte in order across each way it grows.

#include "os/byte_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Bytes that differ from their neighbours, so that a lost, doubled or shifted piece shows.
std::string counting(std::size_t size, std::size_t start = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((start + i) * 7 % 251);
  return bytes;
}

// Writes the bytes through the buffer's room, as a reader does, in pieces of at most `piece`.
void write_through_room(os::byte_buffer& buffer, std::string_view bytes,
                        std::size_t piece = 40000) {
  while (!bytes.empty()) {
    const auto room = buffer.room();
    ASSERT_FALSE(room.empty());
    const std::size_t count = std::min({room.size(), bytes.size(), piece});
    std::memcpy(room.data(), bytes.data(), count);
    buffer.take_written(count);
    bytes.remove_prefix(count);
  }
}

TEST(byte_buffer, reads_into_its_room_keep_every_byte_from_the_heap_into_pages) {
  // A reader that fills the room in uneven pieces, past the heap's part and a few doublings of
  // pages; each size ends at or just past a point where the buffer grows.
  for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{4097},
                                 std::size_t{65537}, std::size_t{(3u << 20) + 5}}) {
    SCOPED_TRACE(size);
    const std::string expected = counting(size);
    os::byte_buffer buffer;
    write_through_room(buffer, expected);
    EXPECT_EQ(buffer.size(), size);
    EXPECT_TRUE(buffer == expected);
  }
}

TEST(byte_buffer, moves_and_clears) {
  os::byte_buffer buffer;
  write_through_room(buffer, counting(200103));  // from the heap into pages
  EXPECT_TRUE(buffer == counting(200103));

  os::byte_buffer moved(std::move(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(moved == counting(200103));

  os::byte_buffer small;
  write_through_room(small, "small");
  small = std::move(moved);  // the heap buffer it held goes
  EXPECT_TRUE(small == counting(200103));

  small.clear();
  EXPECT_TRUE(small.empty());
  write_through_room(small, "again");  // a cleared buffer grows anew
  EXPECT_EQ(small.view(), "again");
}

}  // namespace
