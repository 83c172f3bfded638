#include "status/vqjsonlh/jsonlh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>

#include "status/errors/Exception.h"
#include "tests/status/CJsonAllocationFailure.h"

namespace {

using vqjsonlh::JsonItemPtr;

JsonItemPtr parsed(const char* text) { return JsonItemPtr(vqjsonlh::parse(text)); }

struct Thrown {
  bool thrown = false;
  int32_t code = 0;
  std::string errorConstant;
  std::string component;
};

// Runs the call and reads the status exception it throws.
Thrown thrownBy(const std::function<void()>& call) {
  Thrown result;
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    result.thrown = true;
    result.code = error.status.code;
    JsonItemPtr elaboration(cJSON_Parse(error.status.text()));
    if (elaboration.get() != nullptr) {
      const cJSON* constant = cJSON_GetObjectItemCaseSensitive(elaboration.get(), "error_constant");
      const cJSON* component = cJSON_GetObjectItemCaseSensitive(elaboration.get(), "component");
      if (cJSON_IsString(constant)) result.errorConstant = constant->valuestring;
      if (cJSON_IsString(component)) result.component = component->valuestring;
    }
  }
  return result;
}

void expectThrows(const std::function<void()>& call, int32_t code, const char* errorConstant) {
  const Thrown thrown = thrownBy(call);
  ASSERT_TRUE(thrown.thrown) << errorConstant;
  EXPECT_EQ(thrown.code, code) << errorConstant;
  EXPECT_EQ(thrown.errorConstant, errorConstant);
  EXPECT_EQ(thrown.component, "internal_sdi_hal24u") << errorConstant;
}

TEST(JsonLhTest, ParseRejectsInvalidTextWithTypedError) {
  for (const char* text : {"", " ", "{", "[1,]", "{\"a\" 1}", "nul", "\"open"}) {
    SCOPED_TRACE(text);
    expectThrows([text] { JsonItemPtr item(vqjsonlh::parse(text)); }, -52005, "jsonErrorsInvalidJSON");
  }
  expectThrows([] { JsonItemPtr item(vqjsonlh::parse(nullptr)); }, -52005, "jsonErrorsInvalidJSON");
  // Blanks around the value are fine, and so is text after a complete value:
  // the value is what the text starts with.
  EXPECT_TRUE(vqjsonlh::isObject(parsed(" \n{ }\t\r\n").get()));
  EXPECT_TRUE(vqjsonlh::isObject(parsed("{} x").get()));
  const JsonItemPtr first = parsed("{\"a\":1}{\"b\":2}");
  EXPECT_EQ(vqjsonlh::print(first.get()), vqjsonlh::print(parsed("{\"a\":1}").get()));
  EXPECT_EQ(parsed("1 2").get()->valuedouble, 1.0);
}

// A parse that runs out of memory is out of memory, whichever of cJSON's
// allocations it is, for text that parses and for text that does not; the
// same texts with memory to spare parse, or are -52005.
TEST(JsonLhTest, ParseThatRunsOutOfMemoryIsOutOfMemory) {
  for (const char* text : {R"({"version": 1, "devices": {"a": {"alias": "x"}}})", R"(["one", {"two": 2}, [3]] x)",
                           R"({"version": 1, "devices": {"a": {"alias": "x")", R"(["one", {"two" 2}])"}) {
    SCOPED_TRACE(text);
    bool good = true;
    try {
      const JsonItemPtr item(vqjsonlh::parse(text));
    } catch (const vqerr::ExceptionBase&) {
      good = false;
    }
    int failing = 1;
    for (;; ++failing) {
      SCOPED_TRACE(failing);
      int32_t code = 0;
      bool fired = false;
      {
        const vqtest::CJsonAllocationFailure failure(failing);
        try {
          const JsonItemPtr item(vqjsonlh::parse(text));
        } catch (const std::bad_alloc&) {
          code = -52000;
        } catch (const vqerr::ExceptionBase& error) {
          code = error.status.code;
        }
        fired = failure.fired();
      }
      if (!fired) {
        // Every allocation made: the outcome with memory to spare.
        EXPECT_EQ(code, good ? 0 : -52005);
        break;
      }
      EXPECT_EQ(code, -52000);
    }
    EXPECT_GT(failing, 2);
  }
}

TEST(JsonLhTest, ItemPtrOwnsResetsAndReleases) {
  JsonItemPtr owner(vqjsonlh::createObject());
  cJSON* first = owner.get();
  ASSERT_NE(first, nullptr);
  owner.reset(vqjsonlh::createNumber(3));  // deletes the object
  EXPECT_TRUE(vqjsonlh::isNumber(owner.get()));
  cJSON* released = owner.release();
  EXPECT_EQ(owner.get(), nullptr);
  JsonItemPtr other(released);
  JsonItemPtr moved(std::move(other));
  EXPECT_EQ(moved.get(), released);
  EXPECT_EQ(other.get(), nullptr);
  owner.reset();  // nothing owned: nothing happens
}

TEST(JsonLhTest, TypeTestsCompareTheWholeTypeField) {
  struct Case {
    const char* text;
    bool number, string, boolean, object, array;
  };
  const Case cases[] = {
      {"1.5", true, false, false, false, false},  {"\"x\"", false, true, false, false, false},
      {"true", false, false, true, false, false}, {"false", false, false, true, false, false},
      {"null", false, false, false, false, false}, {"{}", false, false, false, true, false},
      {"[]", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonItemPtr item = parsed(c.text);
    EXPECT_EQ(vqjsonlh::isNumber(item.get()), c.number);
    EXPECT_EQ(vqjsonlh::isString(item.get()), c.string);
    EXPECT_EQ(vqjsonlh::isBool(item.get()), c.boolean);
    EXPECT_EQ(vqjsonlh::isObject(item.get()), c.object);
    EXPECT_EQ(vqjsonlh::isArray(item.get()), c.array);
  }
  // A reference item carries an extra flag and passes no test.
  JsonItemPtr reference(cJSON_CreateStringReference("text"));
  EXPECT_FALSE(vqjsonlh::isString(reference.get()));
  expectThrows([&] { vqjsonlh::getString(reference.get()); }, -52004, "jsonErrorsTypeMismatch");
  EXPECT_FALSE(vqjsonlh::isObject(nullptr));
}

TEST(JsonLhTest, RequirementsThrowTheirConstants) {
  const JsonItemPtr number = parsed("7");
  const JsonItemPtr object = parsed("{}");
  expectThrows([&] { vqjsonlh::requireObject(number.get()); }, -52004, "jsonErrorsNotAnObject");
  expectThrows([&] { vqjsonlh::requireArray(object.get()); }, -52004, "jsonErrorsNotAnArray");
  expectThrows([&] { vqjsonlh::requireString(number.get()); }, -52004, "jsonErrorsTypeMismatch");
  expectThrows([&] { vqjsonlh::requireNumber(object.get()); }, -52004, "jsonErrorsTypeMismatch");
  expectThrows([&] { vqjsonlh::requireBool(number.get()); }, -52004, "jsonErrorsTypeMismatch");
  expectThrows([&] { vqjsonlh::getBool(object.get()); }, -52004, "jsonErrorsTypeMismatch");
  EXPECT_NO_THROW(vqjsonlh::requireObject(object.get()));
  EXPECT_NO_THROW(vqjsonlh::requireNumber(number.get()));
}

TEST(JsonLhTest, MemberLookUpIgnoresCaseAndTakesTheFirstMatch) {
  const JsonItemPtr root = parsed(R"({"Name": "first", "NAME": "second", "n": 1})");
  EXPECT_EQ(vqjsonlh::getString(vqjsonlh::getObjectItem(root.get(), "name")), "first");
  EXPECT_EQ(vqjsonlh::getString(vqjsonlh::getObjectItem(root.get(), "NAME")), "first");
  expectThrows([&] { vqjsonlh::getObjectItem(root.get(), "missing"); }, -52006, "jsonErrorsObjectItemNotFound");
  const JsonItemPtr array = parsed("[1]");
  expectThrows([&] { vqjsonlh::getObjectItem(array.get(), "n"); }, -52004, "jsonErrorsNotAnObject");
}

TEST(JsonLhTest, ValuesAreReadInPlaceOrCopied) {
  const JsonItemPtr root = parsed(R"({"s": "text", "f": false, "t": true})");
  const cJSON* s = vqjsonlh::getObjectItem(root.get(), "s");
  EXPECT_EQ(vqjsonlh::getStringPtr(s), s->valuestring);  // not copied
  EXPECT_EQ(vqjsonlh::getString(s), "text");
  EXPECT_FALSE(vqjsonlh::getBool(vqjsonlh::getObjectItem(root.get(), "f")));
  EXPECT_TRUE(vqjsonlh::getBool(vqjsonlh::getObjectItem(root.get(), "t")));
  EXPECT_EQ(vqjsonlh::asItem(root.get()), root.get());
}

TEST(JsonLhTest, CreatedItemsPrintAndParseBack) {
  JsonItemPtr object(vqjsonlh::createObject());
  cJSON* number = vqjsonlh::createNumber(4294967295u);
  EXPECT_EQ(number->valuedouble, 4294967295.0);
  vqjsonlh::addItemToObject(object.get(), "max", number);
  vqjsonlh::addItemToObject(object.get(), "c", vqjsonlh::createString("quote \" and \\"));
  vqjsonlh::addItemToObject(object.get(), "s", vqjsonlh::createStringFromString(std::string("std")));
  EXPECT_EQ(std::string(number->string), "max");

  const std::string text = vqjsonlh::print(object.get());
  const JsonItemPtr back = parsed(text.c_str());
  EXPECT_TRUE(vqjsonlh::equal(object.get(), back.get())) << text;
  EXPECT_EQ(vqjsonlh::getString(vqjsonlh::getObjectItem(back.get(), "c")), "quote \" and \\");

  JsonItemPtr copy(vqjsonlh::duplicate(object.get()));
  EXPECT_NE(copy.get(), object.get());
  EXPECT_NE(copy.get()->child, object.get()->child);
  EXPECT_TRUE(vqjsonlh::equal(copy.get(), object.get()));
}

// The object takes the item under a copy of the name. When the copy fails,
// cJSON leaves the item out and keeps the name it had: none for a created
// item, its old one for a member copied with duplicate. Either way adding
// throws out-of-memory, the object stays as it was and the item stays with
// the caller (a named item must not pass as added while it is not in the
// tree). With the copy succeeding, the same item is added under the new name.
TEST(JsonLhTest, AddingAnItemWhoseNameCannotBeCopiedThrowsOutOfMemory) {
  const JsonItemPtr source = parsed(R"({"dev": {"alias": "a"}})");
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named item" : "unnamed item");
    JsonItemPtr object = parsed(R"({"other": 1})");
    const std::string before = vqjsonlh::print(object.get());
    JsonItemPtr item(named ? vqjsonlh::duplicate(vqjsonlh::getObjectItem(source.get(), "dev"))
                           : vqjsonlh::parse(R"({"alias": "a"})"));
    ASSERT_EQ(item.get()->string != nullptr, named);
    {
      vqtest::CJsonAllocationFailure failure(1);  // the name's copy
      EXPECT_THROW(vqjsonlh::addItemToObject(object.get(), "new", item.get()), std::bad_alloc);
      EXPECT_TRUE(failure.fired());
    }
    EXPECT_EQ(vqjsonlh::print(object.get()), before);
    EXPECT_EQ(object.get()->child->next, nullptr);
    EXPECT_EQ(item.get()->next, nullptr);
    EXPECT_EQ(item.get()->prev, nullptr);
    if (named) {
      EXPECT_STREQ(item.get()->string, "dev");
    } else {
      EXPECT_EQ(item.get()->string, nullptr);
    }

    cJSON* added = item.get();
    vqjsonlh::addItemToObject(object.get(), "new", added);
    item.release();
    EXPECT_STREQ(added->string, "new");
    EXPECT_EQ(vqjsonlh::getObjectItem(object.get(), "new"), added);
    EXPECT_TRUE(vqjsonlh::equal(object.get(), parsed(R"({"other": 1, "new": {"alias": "a"}})").get()));
  }
}

TEST(JsonLhTest, DeepEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true},
      {R"({"a": 1})", R"({"A": 1})", true},
      {"[1, 2]", "[2, 1]", false},
      {"[1, 2]", "[1, 2, 3]", false},
      {"[1, 2, 3]", "[1, 2]", false},
      {"null", "null", true},
      {"1", "true", false},
      {"true", "true", true},
      {"false", "true", false},
      {"1.5", "1.5", true},
      {"1", "2", false},
      {R"("abc")", R"("abc")", true},
      {R"("abc")", R"("ABC")", false},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {R"({"a": 1, "b": 2})", R"({"a": 1})", false},
      {R"({"a": {"x": [1, {"y": null}]}})", R"({"a": {"x": [1, {"y": null}]}})", true},
      {R"({"a": {"x": [1, {"y": null}]}})", R"({"a": {"x": [1, {"y": false}]}})", false},
      {"{}", "[]", false},
      // Members are found ignoring case and order, also in nested objects;
      // values keep their case.
      {R"({"Ab": 1, "c": 2})", R"({"c": 2, "aB": 1})", true},
      {R"({"a": {"X": [1]}})", R"({"A": {"x": [1]}})", true},
      {R"({"a": "x"})", R"({"A": "X"})", false},
      {R"({"a": 1, "b": 2})", R"({"A": 1, "c": 2})", false},
      // Names equal but for case (twins). Found by the first namesake
      // alone, an object whose twins differ would be unequal to its own copy
      // (a file rewritten at every re-read, each write waking the next), and
      // a change among twins would go unseen (a changed file left
      // unwritten). Twins keep their order; other members may move.
      {R"({"A": 1, "a": 2})", R"({"A": 1, "a": 2})", true},
      {R"({"A": 1, "x": 0, "a": 2})", R"({"x": 0, "A": 1, "a": 2})", true},
      {R"({"a": 1, "a": 2})", R"({"a": 1, "a": 2})", true},
      {R"({"A": 1, "a": 2})", R"({"a": 1, "A": 2})", false},
      {R"({"A": 1, "a": 2})", R"({"A": 1, "a": 3})", false},
      {R"({"a": 1, "A": 1})", R"({"a": 1, "A": 2})", false},
      {R"({"a": 1, "A": 1})", R"({"a": 1, "b": 1})", false},
      {R"({"a": 1, "A": 1, "x": 5, "y": 6})", R"({"a": 1, "x": 5, "X": 5, "y": 6})", false},
      {R"({"x": 0, "A": 1, "a": 2})", R"({"a": 1, "x": 0, "A": 2})", false},
      // Where the look-up by the first namesake gives no wrong answer, its
      // answer stays: twins in another order, or with another letter case
      // where their values agree.
      {R"({"A": 1, "a": 2})", R"({"a": 2, "A": 1})", false},
      {R"({"x": 0, "A": 1, "a": 2})", R"({"a": 2, "X": 0, "A": 1})", false},
      {R"({"a": 1, "a": 2})", R"({"a": 2, "a": 1})", false},
      {R"({"a": 1, "A": 1})", R"({"A": 1, "a": 1})", true},
      {R"({"a": 1, "A": 1})", R"({"a": 1, "a": 1})", true},
      // Below twins found by the look-up, members are found by it too.
      {R"({"k": {"x": 1, "X": 2}, "K": {"x": 1, "X": 2}})", R"({"K": {"x": 1, "X": 2}, "k": {"x": 1, "X": 2}})",
       false},
      {R"({"k": {"x": 1, "X": 1}, "K": {"X": 1, "x": 1}})", R"({"K": {"x": 1, "x": 1}, "k": {"X": 1, "x": 1}})",
       true},
      {R"({"k": {"x": 1, "X": 1}, "K": {"x": 1, "X": 1}})", R"({"K": {"x": 1, "X": 1}, "k": {"x": 1, "X": 2}})",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const JsonItemPtr a = parsed(c.a);
    const JsonItemPtr b = parsed(c.b);
    EXPECT_EQ(vqjsonlh::equal(a.get(), b.get()), c.equal);
    EXPECT_EQ(vqjsonlh::equal(b.get(), a.get()), c.equal);
    EXPECT_TRUE(vqjsonlh::equal(a.get(), a.get()));
    EXPECT_TRUE(vqjsonlh::equal(a.get(), parsed(c.a).get()));
    EXPECT_TRUE(vqjsonlh::equal(b.get(), parsed(c.b).get()));
  }
}

// `depth` objects one inside the other, each holding the members `level`
// and its inner object under "a"; the innermost holds `bottom`.
std::string nested(int depth, const std::string& level, const char* bottom) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{" + level + R"("a": )";
  text += bottom;
  text.append(static_cast<size_t>(depth), '}');
  return text;
}

// Each member is compared once, however deep the objects nest: a stored
// file nested a few dozen levels deep is compared at once (comparing every
// nested member twice over took twice as long with every level).
TEST(JsonLhTest, DeepEqualityOfDeeplyNestedObjects) {
  constexpr int kDepth = 900;  // below cJSON's nesting limit of 1000
  struct Case {
    const char* what;
    std::string levelA;
    std::string levelB;
  };
  const Case cases[] = {
      {"without twins", "", ""},
      {"twins in the same order", R"("k": 1, "K": 2, "x": [1, {"y": 0}], )", R"("x": [1, {"y": 0}], "k": 1, "K": 2, )"},
      {"twins in another order", R"("k": 1, "K": 1, )", R"("K": 1, "k": 1, )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JsonItemPtr a = parsed(nested(kDepth, c.levelA, "1").c_str());
    const JsonItemPtr b = parsed(nested(kDepth, c.levelB, "1").c_str());
    const JsonItemPtr changed = parsed(nested(kDepth, c.levelB, "2").c_str());
    EXPECT_TRUE(vqjsonlh::equal(a.get(), b.get()));
    EXPECT_TRUE(vqjsonlh::equal(b.get(), a.get()));
    EXPECT_FALSE(vqjsonlh::equal(a.get(), changed.get()));
    EXPECT_FALSE(vqjsonlh::equal(changed.get(), a.get()));
  }
}

TEST(JsonLhTest, NanNeverEqualsNan) {
  JsonItemPtr a(cJSON_CreateNumber(std::nan("")));
  JsonItemPtr b(cJSON_CreateNumber(std::nan("")));
  EXPECT_FALSE(vqjsonlh::equal(a.get(), b.get()));
  EXPECT_TRUE(vqjsonlh::equal(a.get(), a.get()));  // the same item
}

}  // namespace
