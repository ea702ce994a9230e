# pt-PT: message
