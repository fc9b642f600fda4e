#pragma once
// Files and folders that tsimport writes before they take the place of what the user named. Each
// is made under a name that no other process can have taken, beside its destination (so that
// renaming it there is one step on one file system), created exclusively: never an existing file,
// never through a symbolic link planted under that name. Whatever is still unused when its owner
// goes, or when tsimport is stopped, is removed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace tsimport::sys {

class CTemporary {
  public:
    // A new file beside `destination`, open for writing, with the destination's extension
    // (libraries may go by it); hidden. Throws std::system_error when it cannot be made.
    static CTemporary File(const std::filesystem::path& destination);
    // A new, empty folder beside `destination`.
    static CTemporary Folder(const std::filesystem::path& destination);

    CTemporary(CTemporary&& other) noexcept;
    CTemporary& operator=(CTemporary&&) = delete;
    CTemporary(const CTemporary&) = delete;
    CTemporary& operator=(const CTemporary&) = delete;
    // Closes and removes what is still there.
    ~CTemporary();

    const std::filesystem::path& Path() const { return m_path; }
    // The open file; null for a folder, and once closed.
    std::FILE* Stream() const { return m_file; }
    // Closes the file; false when that failed (its data may be lost).
    bool Close();
    // It was moved into place (or handed to someone who answers for it): nothing to remove.
    void Keep();

  private:
    CTemporary(std::filesystem::path path, std::FILE* file);

    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    bool m_kept = false;
};

// Renames `from` over `to` (sys::RenameOver) while no interrupted run removes temporary files, so
// that a file is either moved into place whole or removed. False with errno set when it failed.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the temporary files that runs killed before they could clean up left beside
// `destination`. Only for a destination whose writers hold a CFolderLock: then no other run can be
// writing one of them.
void RemoveStaleTemporaries(const std::filesystem::path& destination) noexcept;

// Removes every temporary file and folder that is still in use: for a run that is stopped.
void RemoveTemporaries() noexcept;

// An exclusive lock that other tsimport processes respect, on the folder that holds a file they
// all read, change and write back (the settings); held until the object goes.
class CFolderLock {
  public:
    // Waits for the lock, at most `wait`. Throws std::system_error when the folder cannot be
    // locked; with std::errc::timed_out when another process held it all that time.
    CFolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

  private:
    std::intptr_t m_handle;
};

}  // namespace tsimport::sys
