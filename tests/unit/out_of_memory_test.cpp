// An allocation that fails in the middle of a run: the run ends with the report, as any failure does,
// not with a silent abort. The unit tests' own operator new fails one planned allocation.
#include <cstdlib>
#include <new>
#include <regex>

#include "main/program.h"
#include "test_world.h"

namespace {

// The size from which an allocation fails, once; 0 when none is planned. The stand-in's own
// allocations are small, the program's first buffer for its module path is 261 UTF-16 characters.
std::size_t fail_allocation_from = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (fail_allocation_from != 0 && size >= fail_allocation_from) {
    fail_allocation_from = 0;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

class OutOfMemoryTest : public WorldTest {};

TEST_F(OutOfMemoryTest, AFailedAllocationEndsTheRunWithTheReport) {
  world().ansi_code_page = 936;
  world().AddKey(VersionKey("7.0"));
  world().AddFile("C:\\Tools\\Quillmak7.dll");
  fail_allocation_from = 512;
  EXPECT_EQ(RunProgram(), 1);
  EXPECT_EQ(fail_allocation_from, 0u) << "the planned allocation was made";
  ASSERT_EQ(world().boxes.size(), 1u);
  EXPECT_EQ(MaskedAddress(world().boxes[0].text),
            "Exception EOutOfMemory in module Brontiv.exe at XXXXXXXX.\r\nOut of memory.\r\n");
  EXPECT_EQ(world().boxes[0].caption, "Application Error");
  EXPECT_FALSE(world().HasKey(ExpertsKey("7.0"))) << "nothing written";
  EXPECT_EQ(world().OpenKeyCount(), 0);
}

}  // namespace
