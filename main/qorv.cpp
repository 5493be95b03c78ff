// Entry point of the game executable.
#include <cstdio>

int main()
{
    std::puts("qorv: investigation adventure game (framework and engine under construction; no game loop yet)");
    return 0;
}
