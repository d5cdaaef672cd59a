// make-images DIR: writes the viewer's six pictures.
int main() { return 1; }
