// Program entry; replaced by the start-up work.
int main() { return 2; }
