/*
 * Looks up a status code's description in status-explanation files. The errors-folder search
 * builds the language folder's path and searches that folder, then the base folder. The folder
 * search walks the folder's regular "txt" and "err" entries. The file search reads each file line
 * by line until it finds the matching entry. Each level clears the description first and returns
 * at once when the status already holds an error, so a failure at any depth ends the whole search.
 * A non-empty description is the only successful result.
 */
#include "translator/vqxlator/ErrorsParser.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "status/errors/codes.h"
#include "translator/vqxlator/DirIterator.h"
#include "translator/vqxlator/elaboration.h"

namespace vqxlator {

namespace {

constexpr vqerr::ErrorLocation kInvalidLanguage{"vqxlator/tbErrorsParser", 43, kComponent,
                                                "vqapalerr_invalidParameter"};
constexpr vqerr::ErrorLocation kEntryUnreadable{"vqxlator/tbErrorsParser", 96, kComponent,
                                                "vqapalerr_resourceNotFound"};
constexpr vqerr::ErrorLocation kFileNotOpened{"vqxlator/tbErrorsParser", 148, kComponent, "vqapalerr_resourceNotFound"};
constexpr vqerr::ErrorLocation kCodeUnreadable{"vqxlator/tbErrorsParser", 176, kComponent,
                                               "vqapalerr_resourceNotFound"};
constexpr vqerr::ErrorLocation kEntryUnterminated{"vqxlator/tbErrorsParser", 208, kComponent,
                                                  "vqapalerr_resourceNotFound"};
constexpr vqerr::ErrorLocation kNulHeading{"vqxlator/tbErrorsParser", 229, kComponent, "vqapalerr_resourceNotFound"};
constexpr vqerr::ErrorLocation kNoMemory{"vqxlator/vqxlator_internal", 35, kComponent, "vqapalerr_memoryFull"};
constexpr vqerr::ErrorLocation kFolderNotOpened{"vqxlator/vqxlator_internal", 63, kComponent,
                                                "vqapalerr_resourceNotFound"};

// Indexed by the language number: 0 gives "English" and 5 gives "ChineseS". Any other index is
// refused by languageFolderName.
constexpr const char* kLanguageFolders[] = {"English", "French", "German", "Japanese", "Korean", "ChineseS"};

// A tag and the number of its leading characters that a line must match.
struct Tag {
  const char* text;
  size_t compared;
};

// Only the first 19 bytes are compared, ending at the quote after 1.0. The closing `>` or any
// extra attributes that follow are therefore accepted.
constexpr Tag kDeclaration{"<?xml version=\"1.0\">", 19};
constexpr Tag kDocumentStart{"<vqdocument>", 12};
constexpr Tag kDocumentEnd{"</vqdocument>", 13};
// The count includes the opening quote, so the code is scanned from the byte right after it.
// sscanf stops at the closing quote.
constexpr Tag kEntryStart{"<vqerror code=\"", 15};
constexpr Tag kEntryEnd{"</vqerror>", 10};
constexpr Tag kCommentStart{"<vqcomment>", 11};
constexpr Tag kCommentEnd{"</vqcomment>", 12};

// The comparison ignores letter case. A line shorter than the count fails, because its terminating
// NUL differs from the tag's byte.
bool beginsWith(const char* line, const Tag& tag) noexcept { return strncasecmp(line, tag.text, tag.compared) == 0; }

// fgets returns a line longer than 1023 bytes in pieces. In a matching entry the pieces are
// appended one after another, so the description still holds the whole line.
constexpr size_t kLineBuffer = 1024;

// One file, read through a fixed buffer; closed on every path.
class LineReader {
 public:
  // Takes an open, non-null file and owns it. The destructor closes it, so every return from
  // findDescriptionInFile closes the file.
  explicit LineReader(std::FILE* file) noexcept : file_(file) {}
  ~LineReader() { std::fclose(file_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line (or piece of a long line), or null at the end.
  const char* next() noexcept { return std::fgets(line_, sizeof line_, file_); }

 private:
  std::FILE* file_;
  // The pointer that next() returns points into this buffer, so the following call overwrites that
  // text.
  char line_[kLineBuffer];
};

// Takes the code with its location. The "debug" member is written only when the status accepts the
// code.
void setDebug(vqerr::Status& status, const vqerr::ErrorLocation& location, int32_t code, const char* text) noexcept {
  if (status.setCodeToElaborate(code, &location)) {
    ObjectWriter(status, "vqxlator_debug").add("debug", text);
  }
}

// The code after the entry start, as "%i" reads it; false with the scan's
// result (0 or -1) when no number is there.
bool readCode(const char* text, int32_t* code, int* scanResult) noexcept {
  long value = 0;
  *scanResult = std::sscanf(text, "%li", &value);
  if (*scanResult != 1) {
    return false;
  }
  *code = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
  return true;
}

// Drops the trailing CR and LF characters, unless the text holds nothing else.
void dropLineBreaks(vqhtl::basic_string<char>& text) noexcept {
  uint64_t keep = text.size();
  while (keep > 0 && (text.data()[keep - 1] == '\r' || text.data()[keep - 1] == '\n')) {
    --keep;
  }
  // Example: "abc\r\n" gives keep 3, and the two trailing bytes are erased. "\r\n" alone gives
  // keep 0 and is left unchanged.
  if (keep > 0) {
    text.erase(keep, text.size() - keep);
  }
}

// Unlike the tags, the extension comparison is case-sensitive. Folders and entries with other
// extensions are never opened.
bool isExplanationFile(const DirEntry& entry) noexcept {
  return entry.isRegularFile != 0 &&
         (std::strcmp(entry.extension, "txt") == 0 || std::strcmp(entry.extension, "err") == 0);
}

// Deleter that closes the iterator before freeing it, so each return from findDescriptionInFolder
// releases both.
struct FreeDirIterator {
  void operator()(DirIterator* cursor) const noexcept {
    DirIterator::close(cursor);
    delete cursor;
  }
};

}  // namespace

const char* languageFolderName(int32_t language, vqerr::Status& status) noexcept {
  // Converting to unsigned turns a negative number into a large index, so the single bound check
  // refuses it. For example, -1 becomes 4294967295.
  const auto index = static_cast<uint32_t>(language);
  if (index < std::size(kLanguageFolders)) {
    return kLanguageFolders[index];
  }
  if (status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kInvalidLanguage)) {
    ObjectWriter(status, "vqxlator_debug").add("tberrorsparser", "invalid language").add("lang", language);
  }
  return "";
}

void findDescriptionInFile(const char* path, int32_t code, vqhtl::basic_string<char>& description,
                           vqerr::Status& status) noexcept {
  // Clearing first means every early return leaves an empty description.
  description.erase(0, description.size());
  if (status.isError()) {
    return;
  }
  // The "e" flag asks glibc to open the file close-on-exec. An open failure is an error, unlike a
  // file of the wrong form.
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_resourceNotFound, &kFileNotOpened)) {
      ObjectWriter(status, "vqxlator_debug").add("debug", "Could not open status explanations file").add("path", path);
    }
    return;
  }
  LineReader reader(file);
  const char* line = reader.next();
  // A file without the declaration and document start is not an error. The description stays empty
  // and the status is untouched, so the folder search moves on to the next file.
  if (line == nullptr || !beginsWith(line, kDeclaration)) {
    return;
  }
  line = reader.next();
  if (line == nullptr || !beginsWith(line, kDocumentStart)) {
    return;
  }
  // Lines that are neither an entry, a comment, the document end nor a piece starting with NUL are
  // skipped.
  for (line = reader.next(); line != nullptr; line = reader.next()) {
    // Reaching the document end before a match gives an empty description without an error.
    if (beginsWith(line, kDocumentEnd)) {
      return;
    }
    if (beginsWith(line, kEntryStart)) {
      int32_t entryCode = 0;
      int scanResult = 0;
      if (!readCode(line + kEntryStart.compared, &entryCode, &scanResult)) {
        if (status.setCodeToElaborate(vqerr::vqapalerr_resourceNotFound, &kCodeUnreadable)) {
          ObjectWriter(status, "vqxlator_debug")
              .add("debug", "Could not successfully read the status data!")
              .add("sscanf", static_cast<int32_t>(scanResult));
        }
        return;
      }
      // A non-matching entry is still read through its end tag, so its text lines are never tested
      // as tags.
      const bool matches = entryCode == code;
      // Every line up to the end tag is appended with its line break, but only for the matching
      // entry. The append reports a failed growth in the status.
      for (line = reader.next(); line != nullptr && !beginsWith(line, kEntryEnd); line = reader.next()) {
        if (matches) {
          description.append(line, line + std::strlen(line), status);
        }
      }
      // The file ended inside an entry. This is an error whether or not the entry matched.
      if (line == nullptr) {
        setDebug(status, kEntryUnterminated, vqerr::vqapalerr_resourceNotFound,
                 "Bad explanation file. Could not find the end of the status code definition !");
        return;
      }
      // The first matching entry ends the search, so a later entry with the same code is never
      // read.
      if (matches) {
        dropLineBreaks(description);
        // An error here can only come from the appends. The text is cleared so that an error is
        // never returned together with a description.
        if (status.isError()) {
          description.erase(0, description.size());
        }
        return;
      }
    } else if (beginsWith(line, kCommentStart)) {
      for (line = reader.next(); line != nullptr && !beginsWith(line, kCommentEnd); line = reader.next()) {
      }
      // An unterminated comment ends the file quietly, unlike an unterminated entry.
      if (line == nullptr) {
        return;
      }
    } else if (line[0] == '\0') {
      setDebug(status, kNulHeading, vqerr::vqapalerr_resourceNotFound,
               "Bad explanation file. Unidentified section heading !");
      return;
    }
  }
}

void findDescriptionInFolder(const char* folder, int32_t code, vqhtl::basic_string<char>& description,
                             vqerr::Status& status) noexcept {
  description.erase(0, description.size());
  if (status.isError()) {
    return;
  }
  // nothrow turns a failed allocation into null, which is reported as memoryFull; an exception
  // would escape this noexcept function.
  std::unique_ptr<DirIterator, FreeDirIterator> cursor(new (std::nothrow) DirIterator{});
  std::unique_ptr<DirEntry> entry(new (std::nothrow) DirEntry{});
  if (cursor == nullptr || entry == nullptr) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_memoryFull, &kNoMemory)) {
      ObjectWriter(status, "vqxlator_debug").add("vqxlator", "failed to allocate memory");
    }
    return;
  }
  if (DirIterator::open(cursor.get(), folder) != 0) {
    // errno is saved before any status call can change it.
    const int error = errno;
    if (status.setCodeToElaborate(vqerr::vqapalerr_resourceNotFound, &kFolderNotOpened)) {
      addErrnoItems(status, error);
      ObjectWriter(status, "vqxlator_debug").add("debug", "open dir failed").add("path", folder);
    }
    return;
  }
  // hasEntry stays non-zero while a current entry exists. readEntry fills that entry and next
  // advances past it.
  while (cursor->hasEntry != 0) {
    if (DirIterator::readEntry(cursor.get(), entry.get()) != 0) {
      const int error = errno;
      if (status.setCodeToElaborate(vqerr::vqapalerr_resourceNotFound, &kEntryUnreadable)) {
        addErrnoItems(status, error);
        ObjectWriter(status, "vqxlator_debug").add("vqxlator", "get file info failed").add("path", folder);
      }
      return;
    }
    if (isExplanationFile(*entry)) {
      findDescriptionInFile(entry->fullPath, code, description, status);
      // Stops at the first file that either sets an error or yields text. The file search clears
      // the description for each file, so files that did not match leave nothing behind.
      if (status.isError() || !description.empty()) {
        return;
      }
    }
    DirIterator::next(cursor.get());
  }
}

// Example: folder "/x/errors" and language 1 give "/x/errors/French". The base folder is tried
// only when that search succeeds without text. A missing language folder is an error, so the
// fallback is skipped.
void findDescriptionInErrorsDir(const char* folder, int32_t code, int32_t language,
                                vqhtl::basic_string<char>& description, vqerr::Status& status) noexcept {
  description.erase(0, description.size());
  vqhtl::basic_string<char> languageFolder;
  const char* separator = "/";
  // The folder, "/" and the language's folder name, in that order: memory
  // that runs out for the folder is reported before an invalid language.
  languageFolder.assignCString(folder, status);
  languageFolder.append(separator, separator + 1, status);
  // An invalid language sets the status and yields "". The path then ends in "/", and the check
  // below stops before any search.
  const char* name = languageFolderName(language, status);
  languageFolder.append(name, name + std::strlen(name), status);
  if (status.isError()) {
    return;
  }
  findDescriptionInFolder(languageFolder.c_str(), code, description, status);
  if (!status.isError() && description.empty()) {
    findDescriptionInFolder(folder, code, description, status);
  }
}

}  // namespace vqxlator
