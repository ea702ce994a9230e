# ar-SA: about

about-vindle = حول Vindle
