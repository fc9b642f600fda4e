#include "tsimport/support/LargeArray.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tsimport::coordinates::detail {

namespace {

// From half a huge page up, an array takes whole huge pages.
bool Huge(std::size_t bytes) { return bytes >= kHugePage / 2; }

std::size_t AlignmentFor(std::size_t bytes) { return Huge(bytes) ? kHugePage : alignof(std::max_align_t); }

}  // namespace

void CLargeFree::operator()(std::byte* memory) const {
    // Unsized: clang declares the sized form only with -fsized-deallocation.
    ::operator delete (memory, std::align_val_t{AlignmentFor(bytes)});
}

std::unique_ptr<std::byte[], CLargeFree> AllocateLarge(std::size_t bytes) {
    if (bytes == 0) return {};
    // A whole number of huge pages, so that the last one is not shared with other memory.
    if (Huge(bytes)) bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    auto* memory = static_cast<std::byte*>(::operator new (bytes, std::align_val_t{AlignmentFor(bytes)}));
#if defined(__linux__)
    // Advice only: where the system gives no huge pages, the memory is the same, in small ones.
    if (Huge(bytes)) madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return {memory, CLargeFree{bytes}};
}

}  // namespace tsimport::coordinates::detail
