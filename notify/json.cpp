#include "notify/json.h"

#include <nlohmann/json.hpp>

namespace notify::json {
namespace {

using Json = nlohmann::ordered_json;

Json toJson(const std::vector<Object::Member>& members) {
  Json j = Json::object();
  for (const Object::Member& m : members) j[m.key] = m.isObject ? toJson(m.object) : Json(m.text);
  return j;
}

}  // namespace

bool encode(const Object& object, rt::Text* out) {
  try {
    *out = toJson(object.members()).dump(-1, ' ', false, Json::error_handler_t::replace);
    return true;
  } catch (...) {
    out->clear();
    return false;
  }
}

Members decodeMembers(const rt::Text& text) {
  Members m;
  try {
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return m;
    m.isObject = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.value().is_number_integer())
        m.numbers[it.key()] = it.value().get<long long>();
      else if (it.value().is_string())
        m.texts[it.key()] = it.value().get<std::string>();
    }
  } catch (...) {
    m = Members();
  }
  return m;
}

}  // namespace notify::json
