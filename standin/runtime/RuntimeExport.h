// Marks a function of the stand-in runtime module as one of its exports
// (the module is built with hidden visibility, like the real runtime's
// internals). Every file of standin/runtime that adds a host function uses it.
#pragma once

#define TK_RUNTIME_EXPORT extern "C" __attribute__((visibility("default")))
