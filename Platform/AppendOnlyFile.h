#pragma once

#include <QString>

#include <memory>
#include <string_view>

namespace corvanta {

// A file opened for appending only: every write lands at the current end of the file, even when
// another process appends to the same file, so no one's lines are overwritten.
class AppendOnlyFile {
public:
    // Creates the file if it is missing. Only a regular file is opened, and never waited on: a
    // pipe (whose open waits for a reader, and whose writes for the reader to take them), a
    // device or a link is refused (`notRegular` then says so). Null when it cannot be opened.
    static std::unique_ptr<AppendOnlyFile> open(const QString& path, bool* notRegular = nullptr);
    // Takes over `fd`, open for writing; it is closed with the object.
    static std::unique_ptr<AppendOnlyFile> adopt(int fd);
    ~AppendOnlyFile();
    AppendOnlyFile(const AppendOnlyFile&) = delete;
    AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

    // Writes all of `bytes`. Returns false when the write failed (a full disk, for example); what
    // could not be written is dropped.
    bool write(std::string_view bytes);
    // The file's size when it was opened.
    qint64 sizeAtOpen() const { return m_sizeAtOpen; }

private:
    AppendOnlyFile(int fd, qint64 sizeAtOpen) : m_fd(fd), m_sizeAtOpen(sizeAtOpen) {}
    int m_fd;
    qint64 m_sizeAtOpen;
};

} // namespace corvanta
