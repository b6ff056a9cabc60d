// Narrow texts on the program's heap.
#pragma once

// A copy of `text` in a new array (null for null); free it with FreeText.
char* DuplicateText(const char* text);
// Deletes the array at *p (null allowed) and sets *p to null.
void FreeText(char** p);
