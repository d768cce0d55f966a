// Numbered units and their files: connecting a unit, the first transfer that opens its file, the
// records written and the records read.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace vordex::fmtio {

// A connected unit.
struct Unit {
  std::string name;          // file name, trailing blanks removed
  bool existed = false;      // the file existed when the unit was connected
  bool opened = false;       // physically opened (first transfer done)
  bool writing = false;      // opened by a write (created/emptied)
  int fd = -1;               // file descriptor while open (written, or not yet read to its end)
  std::string data;          // input: bytes read ahead from the file, in chunks as records are needed
  std::size_t pos = 0;       // input: offset of the next record in data
  std::int64_t records = 0;  // input: records taken so far
  int open_error = 0;        // input: errno of the last failed open
};

// The connected units by number. Every file still open is closed when the table goes.
class UnitTable {
 public:
  UnitTable() = default;
  ~UnitTable();
  UnitTable(const UnitTable&) = delete;
  UnitTable& operator=(const UnitTable&) = delete;

  // The unit connected under number, or null.
  Unit* find(int number);
  // Connects number to the file (status UNKNOWN: classifies it as old or new, touches nothing);
  // a unit already connected is closed first.
  void connect(int number, std::string_view name);
  // Closes the unit (status KEEP); false when the system's close failed. A unit that is not
  // connected closes without effect.
  bool close(int number);

 private:
  std::map<int, Unit> units_;
};

// Creates (or empties) the unit's file at its first write. Throws FmtioError 3013 when the unit
// is being read, 3012 when the file cannot be created.
void open_for_writing(Unit& unit);
// Writes one record and its carriage return and line feed. Throws FmtioError 3021.
void write_record(Unit& unit, std::string_view record);

// Opens the unit's file at its first read and reads its first chunk; false when it cannot be
// opened or read (missing, a directory, no permission, a name the system cannot represent).
bool open_for_reading(Unit& unit);
// The next record of a unit being read, valid until the next call. Throws FmtioError as
// take_file_record does, and 3012 when the system refuses a read, with the number of the record
// that was needed.
std::string_view next_file_record(Unit& unit);

}  // namespace vordex::fmtio
