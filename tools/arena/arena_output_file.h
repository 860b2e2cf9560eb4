// An output file written safely, for the arena's --json and --csv. The bytes go to a temporary
// file in the target's folder, which replaces the target (by rename, in one step) only once the
// run has succeeded: a failed, stopped or killed run leaves the previous file as it was, and two
// runs into one name leave one of them whole, never a mixture. A symbolic link is followed, so
// that the file it names is replaced and the link stays; a target that exists and is not a
// regular file (a device such as /dev/null, a FIFO, a terminal) is written through, never
// replaced by a file of the same name.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  // Creates the temporary file beside path (relative paths are taken from the current folder
  // now, so the program may change folders afterwards). False with the reason.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return stream_ != nullptr; }
  // Writes all of text; a failure is remembered and reported by Commit.
  void Write(const std::string& text);
  // Flushes and syncs the temporary file and renames it over the target. False with the reason,
  // the temporary file removed and the target untouched.
  bool Commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void Discard();

 private:
  std::string path_;     // the target, absolute
  std::string scratch_;  // the temporary file, absolute
  std::FILE* stream_ = nullptr;
  bool through_ = false;  // writing straight into a target that is not a regular file
  int error_ = 0;         // errno of the first failed write
};

// True when the two paths name the same file: the same folder and name once made absolute, or
// the same existing file reached by other names (links, "..").
bool SameOutputFile(const std::string& a, const std::string& b);
