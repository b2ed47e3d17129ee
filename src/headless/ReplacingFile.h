#pragma once

#include <QString>

namespace tavilon {

// An output file that takes the place of what is at its path only once it
// holds data. It is written under a temporary name in the same folder and
// renamed over the path by place(), which the writer calls once the first
// complete record (or log line) has gone out; a run that fails before that
// leaves an existing file as it was, and no temporary behind (the destructor
// removes it).
//
// A file that is replaced keeps its permission bits; a path that is a
// symbolic link keeps the link and replaces the file it points to. A path
// that exists but is no regular file (a device, a pipe) is written directly.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Checks that `path` may be written and creates the empty temporary next
    // to it; false, with errorString(), when either fails.
    bool create(const QString& path);
    // Where the writer writes: the temporary, or the path itself when it is
    // written directly.
    QString writePath() const { return m_writePath; }
    // Renames the temporary over the path; true at once when that has
    // already happened or nothing is to be renamed.
    bool place();
    bool placed() const { return m_placed; }
    QString errorString() const { return m_error; }

private:
    QString m_target;    // the file that is replaced
    QString m_writePath;
    bool m_placed = false;
    QString m_error;
};

} // namespace tavilon
