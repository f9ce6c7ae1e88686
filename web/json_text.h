// A JSON text made piece by piece in a buffer that grows: the explorer hands
// the page a stepped machine's state this way. A string's bytes outside
// printable ASCII are written as \u escapes of their values, so any bytes
// give a valid text; text that need not be ASCII (a string of the program) is
// better handed over as its bytes (json_bytes), which the page decodes as it
// decodes the output.
#pragma once
#include <cstddef>
#include <cstdint>

struct JsonText {
  char *bytes;  // NUL-terminated once json_end() has been called
  size_t size;
  size_t room;
  bool failed;  // no memory to grow: the text is cut and must not be used
  bool comma;   // a value was written at this level: the next one needs a comma
};

void json_clear(JsonText *j);
void json_release(JsonText *j);
// The text so far, NUL-terminated; nullptr when it failed.
const char *json_end(JsonText *j);

void json_open(JsonText *j, char bracket);   // '{' or '['
void json_close(JsonText *j, char bracket);  // '}' or ']'
// In an object: the next value's key.
void json_key(JsonText *j, const char *key);
void json_int(JsonText *j, long long value);
void json_bool(JsonText *j, bool value);
void json_null(JsonText *j);
// `length` bytes of `text`; a string cut at `length` of a longer one is the
// caller's to mark.
void json_string(JsonText *j, const char *text, size_t length);
void json_cstring(JsonText *j, const char *text);
// An array of the byte values.
void json_bytes(JsonText *j, const unsigned char *bytes, size_t length);
