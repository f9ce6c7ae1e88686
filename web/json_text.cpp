// Values are separated by the `comma` flag: set by every value, cleared by an
// opening bracket and by a key (whose value follows it without a comma).
#include "json_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Appends `length` bytes and keeps one more byte of room for the NUL that json_end writes. Room
// doubles from 4096, so a first piece of 5000 bytes gets 8192. Once `failed` is set, later pieces
// are dropped until json_clear.
void put(JsonText *j, const char *data, size_t length) {
  if (j->failed) return;
  if (j->size + length + 1 > j->room) {
    size_t room = j->room ? j->room : 4096;
    while (room < j->size + length + 1) room *= 2;
    char *grown = static_cast<char *>(std::realloc(j->bytes, room));
    // realloc leaves the old block alone when it fails, so `bytes` still holds it for json_release
    // to free.
    if (!grown) {
      j->failed = true;
      return;
    }
    j->bytes = grown;
    j->room = room;
  }
  std::memcpy(j->bytes + j->size, data, length);
  j->size += length;
}

void put_char(JsonText *j, char c) { put(j, &c, 1); }

// Before a value: the comma that separates it from the one before.
void value_begins(JsonText *j) {
  if (j->comma) put_char(j, ',');
  j->comma = true;
}

}  // namespace

// Keeps `bytes` and `room`, so the next text reuses the buffer and overwrites the one json_end
// returned before.
void json_clear(JsonText *j) {
  j->size = 0;
  j->failed = false;
  j->comma = false;
}

void json_release(JsonText *j) {
  std::free(j->bytes);
  *j = JsonText{};
}

const char *json_end(JsonText *j) {
  // An empty piece still makes put allocate, so there is a byte for the NUL even when nothing was
  // written.
  put(j, "", 0);
  if (j->failed) return nullptr;
  j->bytes[j->size] = '\0';
  return j->bytes;
}

void json_open(JsonText *j, char bracket) {
  value_begins(j);
  put_char(j, bracket);
  j->comma = false;
}

void json_close(JsonText *j, char bracket) {
  put_char(j, bracket);
  // The closed container is itself a value of the level around it, so one flag serves any depth of
  // nesting.
  j->comma = true;
}

void json_key(JsonText *j, const char *key) {
  json_cstring(j, key);
  put_char(j, ':');
  j->comma = false;
}

void json_int(JsonText *j, long long value) {
  value_begins(j);
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%lld", value);
  put(j, digits, static_cast<size_t>(n));
}

void json_bool(JsonText *j, bool value) {
  value_begins(j);
  if (value) {
    put(j, "true", 4);
  } else {
    put(j, "false", 5);
  }
}

void json_null(JsonText *j) {
  value_begins(j);
  put(j, "null", 4);
}

void json_string(JsonText *j, const char *text, size_t length) {
  value_begins(j);
  put_char(j, '"');
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      char escaped[2] = {'\\', static_cast<char>(c)};
      put(j, escaped, 2);
    } else if (c >= 0x20 && c < 0x7f) {
      put_char(j, static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      put(j, escaped, 6);
    }
  }
  put_char(j, '"');
}

void json_cstring(JsonText *j, const char *text) { json_string(j, text, std::strlen(text)); }

void json_bytes(JsonText *j, const unsigned char *bytes, size_t length) {
  json_open(j, '[');
  for (size_t i = 0; i < length; i++) json_int(j, bytes[i]);
  json_close(j, ']');
}
