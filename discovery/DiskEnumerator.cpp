#include "discovery/DiskEnumerator.h"

DiskEnumerator::DiskEnumerator() = default;
DiskEnumerator::~DiskEnumerator() = default;
