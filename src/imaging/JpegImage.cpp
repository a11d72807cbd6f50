// TJPEGImage is implemented with the JPEG codec work.
