// The entry being decrypted and the run's password (see crypt_entry.h).
#include "crypt_entry.h"

CryptEntry crypt_entry;
char* entry_password;
