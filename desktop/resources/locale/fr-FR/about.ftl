# fr-FR: about
