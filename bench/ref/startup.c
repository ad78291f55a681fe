/* Reference for startup.tav: a program that does nothing. */
int main(void) { return 0; }
