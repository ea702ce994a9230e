# pt-PT: volume controls
