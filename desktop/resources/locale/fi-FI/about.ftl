# fi-FI: about
