/* Ends with the exit code given as its argument: lets the tkexit test show
   that codes above 255 arrive whole. */
#include <stdlib.h>

int main(int argc, char** argv) { return argc > 1 ? atoi(argv[1]) : 0; }
