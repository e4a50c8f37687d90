// JSON for the robots, through nlohmann-json (Debian's nlohmann-json3-dev):
// its encoder writes the bodies, its parser reads the replies. Only this
// module's json.cpp sees the library; no exception of it leaves there.
#pragma once
#include <initializer_list>
#include <map>
#include <vector>

#include "runtime/text.h"

namespace notify::json {

// An object of texts (UTF-8) and objects, its members in the order given.
class Object {
 public:
  struct Member {
    Member(rt::Text k, rt::Text t) : key(std::move(k)), text(std::move(t)) {}
    Member(rt::Text k, const char* t) : key(std::move(k)), text(t) {}
    Member(rt::Text k, Object o) : key(std::move(k)), isObject(true), object(std::move(o.members_)) {}
    rt::Text key;
    rt::Text text;
    bool isObject = false;
    std::vector<Member> object;
  };

  Object() = default;
  Object(std::initializer_list<Member> members) : members_(members) {}
  void add(rt::Text key, rt::Text text) { members_.emplace_back(std::move(key), std::move(text)); }
  const std::vector<Member>& members() const { return members_; }

 private:
  std::vector<Member> members_;
};

// The object as compact JSON text (UTF-8, characters beyond ASCII as they
// are). A byte sequence that is no UTF-8 becomes U+FFFD. False only when
// memory ran out.
bool encode(const Object& object, rt::Text* out);

// The top level of a JSON object: its members that are whole numbers and
// those that are texts (UTF-8).
struct Members {
  bool isObject = false;  // false: no JSON object (then both maps are empty)
  std::map<rt::Text, long long> numbers;
  std::map<rt::Text, rt::Text> texts;
};
Members decodeMembers(const rt::Text& text);

}  // namespace notify::json
