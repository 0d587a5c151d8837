#include <gtest/gtest.h>

#include "discovery/DiskEnumerator.h"

TEST(DiskEnumerator, ConstructsAndDestroys) { DiskEnumerator e; }
