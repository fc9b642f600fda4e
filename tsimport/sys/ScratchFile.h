#pragma once
// A file of the run's own in the system's temporary folder (TMPDIR, or the folder Windows names),
// for what a writer holds that would not fit in memory. No other process can open it by name, and it
// is gone when the object goes, and with the process however that ends: it has no name on systems
// that allow that, and is deleted on close on Windows. A failed write or read throws CError with the
// system's reason and the status of output that cannot be written, never a short result.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tsimport::sys {

class CScratchFile {
  public:
    CScratchFile();
    ~CScratchFile();
    CScratchFile(const CScratchFile&) = delete;
    CScratchFile& operator=(const CScratchFile&) = delete;

    // Appends `size` bytes.
    void Write(const void* data, std::size_t size);
    // Reads exactly `size` bytes from `offset`; they must have been written.
    void Read(std::uint64_t offset, void* data, std::size_t size) const;
    std::uint64_t Size() const { return m_size; }

  private:
    [[noreturn]] void Fail(const char* doing) const;

    std::filesystem::path m_folder;
    std::intptr_t m_handle;
    std::uint64_t m_size = 0;
};

}  // namespace tsimport::sys
