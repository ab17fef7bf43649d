// allocation_counter.h -- counts heap allocations made on the calling thread, and which of them
// the program's own code asked for. The program that links allocation_counter.cpp has its malloc
// family replaced by counting wrappers around the C library's own allocator (operator new
// reaches them through malloc), so only link it into a program that is meant to count.
#pragma once

struct AllocationCounts {
  long total = 0;  // every malloc, calloc and realloc on this thread, GL driver's included
  long own = 0;    // those made by this program's own code, through the C and C++ runtime at most
};

// Starts counting the allocations of this thread from zero.
void StartCountingAllocations();

// Stops counting and returns what this thread allocated since StartCountingAllocations.
AllocationCounts StopCountingAllocations();
