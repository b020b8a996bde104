// Bounded text joins.
#include "text.h"

bool AppendText(char* store, size_t capacity, size_t* length, const char* text) {
    for (; *text != '\0'; ++text) {
        // The + 1 keeps room for the terminator: with capacity 4, appending "abcd" to an empty
        // store stops at 'd' with length 3.
        if (*length + 1 >= capacity)
            return false;
        store[(*length)++] = *text;
    }
    store[*length] = '\0';
    return true;
}

bool CopyText(char* store, size_t capacity, const char* text) {
    return JoinText(store, capacity, text, "");
}

bool JoinText(char* store, size_t capacity, const char* first, const char* second) {
    size_t length = 0;
    store[0] = '\0';
    if (AppendText(store, capacity, &length, first) && AppendText(store, capacity, &length, second))
        return true;
    // A failed append can leave a partial, unterminated text, so failure empties the store.
    store[0] = '\0';
    return false;
}

bool TextEquals(const char* a, const char* b) {
    // The loop ends at a's end or at the first difference, including b ending first.
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

size_t TextLength(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}
