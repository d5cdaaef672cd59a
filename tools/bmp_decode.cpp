// bmp-decode FILE OUT.ppm: decodes a bitmap file and writes it as a binary PPM.
int main() { return 1; }
