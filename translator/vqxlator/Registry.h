// The translators that the library offers, in two lists filled while the
// library loads: the factory list, which the export searches, and the
// registration list, which keeps each translator's registration text.
#pragma once
#include "status/errors/Status.h"
#include "translator/vqxlator/Translator.h"

namespace vqxlator {

// Makes a translator: (name, registration information, status) -> record,
// or null.
using TranslatorFactory = Translator* (*)(const char* name, const char* registrationInfo, vqerr::Status* status);

// Both lists are circular and doubly linked, with a sentinel head that
// points to itself while the list is empty. Names and texts are not owned.
struct TranslatorRegistration {
  TranslatorRegistration* next;
  TranslatorRegistration* previous;
  const char* name;
  TranslatorFactory factory;
};

struct TranslatorRegistrationInfo {
  TranslatorRegistrationInfo* next;
  TranslatorRegistrationInfo* previous;
  const char* name;
  const char* registrationInfo;
  TranslatorFactory factory;
};

extern TranslatorRegistration factoryList;
extern TranslatorRegistrationInfo registrationList;

// Links the node in as the last one.
template <class Node>
void appendNode(Node& head, Node& node) noexcept {
  node.next = &head;
  node.previous = head.previous;
  head.previous->next = &node;
  head.previous = &node;
}

// Takes the node out; a node that points to itself is not in a list.
template <class Node>
void unlinkNode(Node& node) noexcept {
  if (node.next == &node || node.next == nullptr) {
    return;
  }
  node.previous->next = node.next;
  node.next->previous = node.previous;
  node.next = &node;
  node.previous = &node;
}

// The first node of the factory list named exactly so, or null.
const TranslatorRegistration* findFactory(const char* name) noexcept;

}  // namespace vqxlator
