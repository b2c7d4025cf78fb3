// The shell: the project's main program, built on the stand-in host.
#include <cstdio>
int main() { std::puts("tkshell"); return 0; }
